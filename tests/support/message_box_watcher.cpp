// A thread that finds real message boxes by caption, reads them and dismisses them.
#include "support/message_box_watcher.h"

#include <cstdlib>

namespace rynapi::test {

namespace {
// The static text control of a message box has this identifier.
constexpr int kMessageTextId = 0xFFFF;
}  // namespace

MessageBoxWatcher::MessageBoxWatcher(std::string caption, DWORD holdMs)
    : m_caption(std::move(caption)), m_holdMs(holdMs), m_thread([this] { Run(); }) {}

MessageBoxWatcher::~MessageBoxWatcher() {
    // Give a box that is about to appear (or standing) the chance to be dismissed, so
    // that the code that showed it is never left blocked.
    m_stop.store(true);
    m_thread.join();
}

bool MessageBoxWatcher::DisplayPresent() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

bool MessageBoxWatcher::WaitForDismissed(size_t count, DWORD timeoutMs) const {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (m_dismissed.load() < count) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(10);
    }
    return true;
}

std::vector<std::string> MessageBoxWatcher::Texts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_texts;
}

void MessageBoxWatcher::Run() {
    for (;;) {
        HWND box = FindWindowA(nullptr, m_caption.c_str());
        if (box == nullptr) {
            if (m_stop.load()) return;
            Sleep(10);
            continue;
        }
        // The text control may be filled a moment after the window appears.
        char text[1024] = {};
        for (int tries = 0; tries < 100; ++tries) {
            if (GetDlgItemTextA(box, kMessageTextId, text, sizeof text) > 0) break;
            Sleep(10);
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_texts.emplace_back(text);
        }
        Sleep(m_holdMs);
        m_dismissed.fetch_add(1);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        // Wait until it is gone before looking for the next one.
        for (int tries = 0; tries < 500 && IsWindow(box); ++tries) Sleep(10);
    }
}

}  // namespace rynapi::test
