// The console tools' output to a pipe, and the HRESULT in hex.
#include "console/console_output.h"

#include <gtest/gtest.h>

#include <string>

#include "common/unique_resource.h"

namespace rynapi::console {
namespace {

// Standard output turned to a pipe for the test's lifetime; what was written comes back
// from Read() once the writing is done.
class PipedStandardOutput {
public:
    PipedStandardOutput() : m_saved(GetStdHandle(STD_OUTPUT_HANDLE)) {
        EXPECT_TRUE(CreatePipe(m_read.put(), m_write.put(), nullptr, 0));
        SetStdHandle(STD_OUTPUT_HANDLE, m_write.get());
    }
    ~PipedStandardOutput() { SetStdHandle(STD_OUTPUT_HANDLE, m_saved); }
    PipedStandardOutput(const PipedStandardOutput&) = delete;
    PipedStandardOutput& operator=(const PipedStandardOutput&) = delete;

    std::string Read() {
        m_write.reset();  // the reads end once no write end is left
        std::string bytes;
        char buffer[256];
        DWORD got = 0;
        while (ReadFile(m_read.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
            bytes.append(buffer, got);
        return bytes;
    }

private:
    HANDLE m_saved;
    UniqueHandle m_read;
    UniqueHandle m_write;
};

TEST(WriteOut, PipeGetsUtf8WithoutByteOrderMark) {
    PipedStandardOutput pipe;
    EXPECT_TRUE(WriteOut(L"Gr\u00e4t \u2192\n"));
    EXPECT_TRUE(WriteOut(L""));
    EXPECT_EQ("Gr\xC3\xA4t \xE2\x86\x92\n", pipe.Read());
}

TEST(WriteOut, NoStandardOutputIsAFailure) {
    const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    const bool written = WriteOut(L"lost\n");
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    EXPECT_FALSE(written);
}

TEST(HResultHex, EightUpperCaseDigits) {
    EXPECT_EQ(L"0x80070490", HResultHex(HRESULT_FROM_WIN32(ERROR_NOT_FOUND)));
    EXPECT_EQ(L"0x8000FFFF", HResultHex(E_UNEXPECTED));
    EXPECT_EQ(L"0x00000001", HResultHex(S_FALSE));
}

}  // namespace
}  // namespace rynapi::console
