// The two diagnostics of ReadInboundNR, shown as real message boxes on the test display
// and read, held and dismissed by a watcher thread as a user would.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "control/inbound_nr.h"
#include "support/child_process.h"
#include "support/message_box_watcher.h"
#include "support/spied_store_test.h"

namespace rynapi::test {
namespace {

// Whether the process's window station has a visible desktop, as the platform says
// (WSF_VISIBLE): WinSta0, the interactive one, has; a service's has not.
bool ProcessWindowStationIsVisible() {
    USEROBJECTFLAGS flags = {};
    DWORD cbNeeded = 0;
    EXPECT_TRUE(
        GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags, &cbNeeded))
        << GetLastError();
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

class DiagnosticMessageTest : public SpiedStoreTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(MessageBoxWatcher::DisplayPresent()) << "run under a display (scripts/test.sh)";
        SpiedStoreTest::SetUp();
    }
};

TEST_F(DiagnosticMessageTest, ValueOfAnotherTypeShowsNotBblob) {
    PropertyValue number = PropertyValue::OfType(VT_UI4);
    number.ulVal = 9;  // lies where a blob's size would: the type is checked first
    const PropertyValue values[] = {PropertyValue::OfType(VT_EMPTY), number, PropertyValue::OfType(VT_I2),
                                    PropertyValue::OfType(VT_LPWSTR)};
    for (const PropertyValue& value : values) {
        SCOPED_TRACE(value.vt);
        MessageBoxWatcher watcher("error");
        m_store->ScriptRead({S_OK, value});
        bool bOn = true;
        EXPECT_HR(E_FAIL, ReadInboundNR(m_store.get(), L"endpoint", &bOn));
        // The call returned only once the box had been dismissed.
        EXPECT_EQ(1u, watcher.DismissedCount());
        EXPECT_EQ(std::vector<std::string>{"NOT BBLOB"}, watcher.Texts());
        EXPECT_FALSE(bOn);
        EXPECT_EQ(0u, m_spy.Outstanding());
    }
}

TEST_F(DiagnosticMessageTest, BlobLongerThanEightBytesShowsItsSize) {
    struct Case {
        PropertyValue value;
        std::string text;
    };
    const Case cases[] = {
        {PropertyValue::Blob(std::vector<BYTE>(9, 1)), "cbData = 8, blobl.cbSize = 9"},
        {PropertyValue::Blob(std::vector<BYTE>(4096, 0)), "cbData = 8, blobl.cbSize = 4096"},
        // Sizes are printed as signed numbers; the size is checked before the data pointer.
        {PropertyValue::BlobWithoutData(0x80000000u), "cbData = 8, blobl.cbSize = -2147483648"},
        {PropertyValue::BlobWithoutData(0xFFFFFFFFu), "cbData = 8, blobl.cbSize = -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MessageBoxWatcher watcher("error");
        m_store->ScriptRead({S_OK, c.value});
        bool bOn = true;
        EXPECT_HR(E_FAIL, ReadInboundNR(m_store.get(), L"endpoint", &bOn));
        EXPECT_EQ(1u, watcher.DismissedCount());
        EXPECT_EQ(std::vector<std::string>{c.text}, watcher.Texts());
        EXPECT_FALSE(bOn);
        EXPECT_EQ(0u, m_spy.Outstanding());
    }
}

// The value is released only after the box is gone: while it stands, the block the
// platform handed out is still live.
TEST_F(DiagnosticMessageTest, ValueIsReleasedAfterTheMessage) {
    m_store->ScriptRead({S_OK, PropertyValue::Blob(std::vector<BYTE>(9, 1))});
    MessageBoxWatcher watcher("error", 500);
    std::atomic<int> liveWhileShown{-1};
    std::thread observer([&] {
        for (int tries = 0; tries < 1000 && FindWindowA(nullptr, "error") == nullptr; ++tries) Sleep(5);
        const void* block = m_store->LastReadData();
        liveWhileShown.store(block != nullptr && m_spy.IsLive(block) ? 1 : 0);
    });
    bool bOn = true;
    EXPECT_HR(E_FAIL, ReadInboundNR(m_store.get(), L"endpoint", &bOn));
    observer.join();
    EXPECT_EQ(1, liveWhileShown.load());
    EXPECT_FALSE(m_spy.IsLive(m_store->LastReadData()));
}

TEST_F(DiagnosticMessageTest, NoMessageForValuesThatDecode) {
    MessageBoxWatcher watcher("error", 0);
    const PropertyValue values[] = {PropertyValue::Blob({1, 0, 0, 0, 1, 0, 0, 0}), PropertyValue::Blob({}),
                                    PropertyValue::Blob(std::vector<BYTE>(8, 0xFF))};
    for (const PropertyValue& value : values) {
        m_store->ScriptRead({S_OK, value});
        bool bOn = false;
        EXPECT_HR(S_OK, ReadInboundNR(m_store.get(), L"endpoint", &bOn));
    }
    Sleep(100);
    EXPECT_EQ(0u, watcher.DismissedCount());
}

// A process on a window station of its own, made here, which the platform does not make
// visible (only the interactive WinSta0 is), as a service's "Service-0x0-3e7$" is not: no
// box is shown, since nobody could dismiss it, and the read fails at once as it fails
// after a box. Run in a child process by NoBoxWithoutAVisibleDesktop: a process keeps
// the window station it moves to, and the reads run on a thread of their own that takes
// a desktop of that station (a thread takes another desktop only before it has windows).
TEST(HiddenWindowStationTest, DISABLED_UnexpectedFormsFailAtOnce) {
    const std::wstring name = L"RynapiUnattended" + std::to_wstring(GetCurrentProcessId());
    const HWINSTA station = CreateWindowStationW(name.c_str(), 0, WINSTA_ALL_ACCESS, nullptr);
    ASSERT_NE(nullptr, station) << GetLastError();
    ASSERT_TRUE(SetProcessWindowStation(station)) << GetLastError();
    const HDESK desktop = CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    ASSERT_NE(nullptr, desktop) << GetLastError();
    ASSERT_FALSE(ProcessWindowStationIsVisible());

    std::thread reader([desktop] {
        ASSERT_TRUE(SetThreadDesktop(desktop)) << GetLastError();
        ApartmentScope apartment;
        ASSERT_HR(S_OK, apartment.Result());
        MallocSpy spy;
        ASSERT_HR(S_OK, spy.Register());
        ComPtr<PolicyConfigDouble> store = PolicyConfigDouble::Create();
        const PropertyValue values[] = {PropertyValue::OfType(VT_EMPTY), PropertyValue::OfType(VT_UI4),
                                        PropertyValue::Blob(std::vector<BYTE>(9, 1))};
        for (const PropertyValue& value : values) {
            SCOPED_TRACE(value.vt);
            store->ScriptRead({S_OK, value});
            bool bOn = true;
            EXPECT_HR(E_FAIL, ReadInboundNR(store.get(), L"endpoint", &bOn));
            EXPECT_FALSE(bOn);
            EXPECT_EQ(0u, spy.Outstanding());
        }
        // Values that decode read as everywhere else.
        store->ScriptRead({S_OK, PropertyValue::Blob({1, 0, 0, 0, 1, 0, 0, 0})});
        bool bOn = false;
        EXPECT_HR(S_OK, ReadInboundNR(store.get(), L"endpoint", &bOn));
        EXPECT_TRUE(bOn);
        spy.Revoke();
    });
    reader.join();
}

// Beside the interactive case above (the test display's WinSta0, where the box stands
// until it is dismissed), the same program on a window station that is not visible: were
// a box shown there, nobody could press OK and the child would never end.
TEST_F(DiagnosticMessageTest, NoBoxWithoutAVisibleDesktop) {
    EXPECT_TRUE(ProcessWindowStationIsVisible());
    MessageBoxWatcher watcher("error", 0);
    wchar_t self[MAX_PATH] = {};
    ASSERT_NE(0u, GetModuleFileNameW(nullptr, self, MAX_PATH));
    const ChildResult r = RunChild(QuoteArgument(self) +
                                       L" --gtest_also_run_disabled_tests"
                                       L" --gtest_filter=HiddenWindowStationTest.*",
                                   60000);
    ASSERT_TRUE(r.started) << "CreateProcessW failed: " << r.startError;
    EXPECT_FALSE(r.timedOut) << "the read waited for a box on a desktop that nobody sees";
    EXPECT_EQ(0u, r.exitCode) << r.out;
    EXPECT_THAT(r.out, testing::HasSubstr("[  PASSED  ] 1 test."));
    EXPECT_EQ(0u, watcher.DismissedCount());
}

}  // namespace
}  // namespace rynapi::test
