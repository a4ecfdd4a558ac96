// The hook that reads each message box rynapi opens on rynctl's thread and closes it.
#include "message_box_capture.h"

#include <new>

namespace rynctl {
namespace {

// The platform's class of dialog boxes, message boxes among them.
constexpr wchar_t kDialogClass[] = L"#32770";
// The control of a message box that holds its text.
constexpr int kMessageTextId = 0xFFFF;

// A hook procedure has no context of its own: the capture of its thread.
thread_local MessageBoxCapture* t_capture = nullptr;

std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

bool IsDialog(HWND window) noexcept {
    wchar_t className[16] = {};
    return GetClassNameW(window, className, 16) > 0 && lstrcmpW(className, kDialogClass) == 0;
}

}  // namespace

MessageBoxCapture::MessageBoxCapture(BoxHandling handling) noexcept : m_handling(handling) {
    if (t_capture != nullptr) return;
    m_hook = SetWindowsHookExW(WH_CALLWNDPROCRET, &HookProc, nullptr, GetCurrentThreadId());
    if (m_hook != nullptr) t_capture = this;
}

MessageBoxCapture::~MessageBoxCapture() {
    if (m_hook == nullptr) return;
    UnhookWindowsHookEx(m_hook);
    t_capture = nullptr;
}

LRESULT CALLBACK MessageBoxCapture::HookProc(int nCode, WPARAM wParam, LPARAM lParam) noexcept {
    if (nCode == HC_ACTION && t_capture != nullptr) {
        const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
        if (message->message == WM_INITDIALOG && IsDialog(message->hwnd)) t_capture->Seen(message->hwnd);
    }
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

void MessageBoxCapture::Seen(HWND box) noexcept {
    const HWND textControl = GetDlgItem(box, kMessageTextId);
    try {
        m_boxes.push_back(
            {WindowText(box), textControl != nullptr ? WindowText(textControl) : std::wstring()});
    } catch (const std::bad_alloc&) {
        // Out of memory the box is still closed, only not reported.
    }
    // The command waits in the thread's queue until the box's modal loop takes it, as it
    // takes a click on OK.
    if (m_handling == BoxHandling::kClose) PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

}  // namespace rynctl
