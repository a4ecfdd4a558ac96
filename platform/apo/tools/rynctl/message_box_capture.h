// The message boxes that rynapi opens on rynctl's thread: rynapi shows a modal box when
// an endpoint's stored value has an unexpected form, and waits until it is dismissed.
// rynctl runs unattended (scripts, scheduled tasks, remote shells) where nobody would
// dismiss it, so it watches its own thread for such boxes, reads each one's caption and
// text for its report, and unless asked to leave them to the user closes them as their
// OK button would.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace rynctl {

struct MessageBoxText {
    std::wstring caption;
    std::wstring text;
};

enum class BoxHandling {
    kClose,  // close each box at once, as pressing OK would
    kLeave,  // leave each box to the user (--interactive); its text is read all the same
};

// Watches the calling thread from construction to destruction with a hook of that thread
// alone (WH_CALLWNDPROCRET: each dialog box once its initialisation has run, so its text
// is in place). One capture at a time per thread. Where the platform shows no boxes (no
// display) nothing is seen. When the hook cannot be set, boxes are left as they are and
// nothing is recorded.
class MessageBoxCapture {
public:
    explicit MessageBoxCapture(BoxHandling handling) noexcept;
    MessageBoxCapture(const MessageBoxCapture&) = delete;
    MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;
    ~MessageBoxCapture();

    // The boxes seen so far, in the order they opened.
    const std::vector<MessageBoxText>& boxes() const noexcept { return m_boxes; }

private:
    static LRESULT CALLBACK HookProc(int nCode, WPARAM wParam, LPARAM lParam) noexcept;
    void Seen(HWND box) noexcept;

    BoxHandling m_handling;
    HHOOK m_hook = nullptr;
    std::vector<MessageBoxText> m_boxes;
};

}  // namespace rynctl
