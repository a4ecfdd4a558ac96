// Watches for real message boxes with a given caption, on a thread of its own: reads
// each box's text, then dismisses it as a user would (WM_COMMAND IDOK). The boxes may
// belong to this process or to another one on the same display.
//
// A box is left standing for `holdMs` before it is dismissed, so that a test can prove
// that the code which showed it did not return before it was dismissed:
//     MessageBoxWatcher watcher("error");
//     hr = CallThatShowsABox();
//     EXPECT_EQ(1u, watcher.DismissedCount());      // already dismissed on return
//     EXPECT_EQ("NOT BBLOB", watcher.Texts().at(0));
// Without a display no box ever appears (the test runs are given one; see wine-run.sh).
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rynapi::test {

class MessageBoxWatcher {
public:
    explicit MessageBoxWatcher(std::string caption = "error", DWORD holdMs = 200);
    MessageBoxWatcher(const MessageBoxWatcher&) = delete;
    MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;
    // Stops watching; a box still standing is dismissed first.
    ~MessageBoxWatcher();

    // Waits up to timeoutMs until `count` boxes have been dismissed; true if they were.
    bool WaitForDismissed(size_t count, DWORD timeoutMs = 30000) const;
    // Boxes dismissed so far.
    size_t DismissedCount() const { return m_dismissed.load(); }
    // Their texts, in the order they appeared.
    std::vector<std::string> Texts() const;

    // Whether a display is present, that is whether boxes can appear at all.
    static bool DisplayPresent();

private:
    void Run();

    std::string m_caption;
    DWORD m_holdMs;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_dismissed{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_texts;
    std::thread m_thread;
};

}  // namespace rynapi::test
