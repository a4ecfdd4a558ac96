// Anchors the support library; the shared helpers live in headers and sources beside it.
namespace rynapi::test {
int support_anchor = 0;
}
