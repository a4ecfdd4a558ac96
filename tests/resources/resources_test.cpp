// The resources of the built rynapi.dll, read back with the platform's resource
// functions from the file mapped as data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <string>
#include <utility>

#include <windows.h>

#include "common/unique_resource.h"
#include "rynapi_version.h"
#include "support/module_path.h"

namespace {

using ::testing::HasSubstr;

constexpr WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// The bytes of a file of the build machine, read back through the platform's file system.
std::string FileBytes(const char* pszUnixPath) {
    // The path is that of the build machine, so it is turned into one that CreateFileW can open.
    rynapi::UniqueHandle file(CreateFileW(rynapi::test::WindowsPath(pszUnixPath).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    // CreateFileW reports failure with INVALID_HANDLE_VALUE and not with null. The handle is let
    // go so that the owner does not try to close a value that is no handle.
    if (file.get() == INVALID_HANDLE_VALUE) {
        (void)file.release();
        ADD_FAILURE() << "cannot open " << pszUnixPath << ", error " << GetLastError();
        return {};
    }
    std::string bytes(GetFileSize(file.get(), nullptr), '\0');
    DWORD cbRead = 0;
    if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &cbRead, nullptr)) {
        ADD_FAILURE() << "cannot read " << pszUnixPath << ", error " << GetLastError();
    }
    // Cut to what was really read. After a failed read the count is 0, so the caller gets an empty
    // string and its comparison fails as well.
    bytes.resize(cbRead);
    return bytes;
}

std::wstring DllPath() { return rynapi::test::WindowsPath(RYNAPI_DLL_PATH); }

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Mapped as data, the DLL runs no code and needs none of its dependencies. The handle
        // serves the resource functions only.
        m_module.reset(LoadLibraryExW(DllPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // module without checking it.
        ASSERT_NE(nullptr, m_module.get()) << "cannot map rynapi.dll, error " << GetLastError();
    }

    // The bytes of a resource in English (US); empty with found false when it is absent.
    std::string Bytes(LPCWSTR type, LPCWSTR name, bool* found = nullptr) {
        HRSRC resource = FindResourceExW(m_module.get(), type, name, kEnglishUs);
        // Lets a caller tell an absent resource from one that is there but empty; both return an
        // empty string.
        if (found) *found = resource != nullptr;
        if (resource == nullptr) return {};
        // The pointer leads into the mapped file: there is nothing to free, and it is good only
        // while m_module is held. The bytes are therefore copied.
        const char* data = static_cast<const char*>(LockResource(LoadResource(m_module.get(), resource)));
        // The length comes from the resource itself, as its data has no terminator and may contain
        // null bytes.
        return std::string(data, SizeofResource(m_module.get(), resource));
    }

    rynapi::UniqueModule m_module;
};

TEST_F(ResourcesTest, RegistrationScriptsAreTheirExactBytes) {
    const std::string moduleScript = Bytes(L"REGISTRY", MAKEINTRESOURCEW(101));
    // The sizes are pinned beside the comparison with the source files, which alone would still
    // pass if file and resource changed together, as when line ends are converted.
    EXPECT_EQ(12u, moduleScript.size());
    EXPECT_EQ(FileBytes(RYNAPI_MODULE_SCRIPT_PATH), moduleScript);
    const std::string classScript = Bytes(L"REGISTRY", MAKEINTRESOURCEW(106));
    EXPECT_EQ(314u, classScript.size());
    EXPECT_EQ(FileBytes(RYNAPI_CLASS_SCRIPT_PATH), classScript);
    // The class's script is written at build time with the type library's version; its
    // lines keep their CR LF ends.
    EXPECT_THAT(classScript, HasSubstr("\t\t\tVersion = s '" RYNAPI_TYPE_LIBRARY_VERSION "'\r\n"));
    for (const std::string* script : {&moduleScript, &classScript}) {
        // Each line feed has to follow a carriage return. The test for lf > 0 comes first, so that
        // a line feed at the very start is reported and not looked up at index -1.
        for (size_t lf = script->find('\n'); lf != std::string::npos; lf = script->find('\n', lf + 1)) {
            ASSERT_TRUE(lf > 0 && (*script)[lf - 1] == '\r') << "a line ends in LF alone at " << lf;
        }
    }
}

TEST_F(ResourcesTest, StringTable) {
    wchar_t text[64] = {};
    // LoadStringW returns the characters copied without the terminator, 6 for "rynapi". Strings
    // are stored in blocks of 16, and 100 / 16 + 1 = 7 is the block that the list of all resources
    // expects.
    EXPECT_EQ(6, LoadStringW(m_module.get(), 100, text, 64));
    EXPECT_STREQ(L"rynapi", text);
}

TEST_F(ResourcesTest, EveryResourceIsEnglishUs) {
    // type, name, language of every resource of the file.
    struct Entry {
        std::wstring type;
        std::wstring name;
        WORD language;
        // std::set needs this order, and comparing two sets needs the equality below. Both go over
        // the same three members, so two entries are equal exactly when neither comes before the
        // other.
        bool operator<(const Entry& o) const {
            return std::tie(type, name, language) < std::tie(o.type, o.name, o.language);
        }
        bool operator==(const Entry& o) const {
            return std::tie(type, name, language) == std::tie(o.type, o.name, o.language);
        }
    };
    // Three nested enumerations: each type asks for its names, each name for its languages, and
    // the innermost callback stores the entry. The set travels through all of them as the LONG_PTR
    // parameter.
    struct Walk {
        static std::wstring Id(LPCWSTR id) {
            // An identifier is either a pointer to text or a small number in the place of a
            // pointer. The number must not be read as text, so it becomes "#" and its decimal
            // digits, such as "#24".
            return IS_INTRESOURCE(id) ? L"#" + std::to_wstring(reinterpret_cast<uintptr_t>(id))
                                      : std::wstring(id);
        }
        static BOOL CALLBACK Language(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR param) {
            reinterpret_cast<std::set<Entry>*>(param)->insert({Id(type), Id(name), language});
            // TRUE asks for the next item; FALSE would end the enumeration early and leave entries
            // out.
            return TRUE;
        }
        static BOOL CALLBACK Name(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param) {
            EnumResourceLanguagesW(module, type, name, &Language, param);
            return TRUE;
        }
        static BOOL CALLBACK Type(HMODULE module, LPWSTR type, LONG_PTR param) {
            EnumResourceNamesW(module, type, &Name, param);
            return TRUE;
        }
    };
    std::set<Entry> entries;
    EnumResourceTypesW(m_module.get(), &Walk::Type, reinterpret_cast<LONG_PTR>(&entries));
    const std::set<Entry> expected = {
        {L"REGISTRY", L"#101", kEnglishUs}, {L"REGISTRY", L"#106", kEnglishUs},
        {L"TYPELIB", L"#1", kEnglishUs},    {L"#6", L"#7", kEnglishUs},   // RT_STRING block of string 100
        {L"#16", L"#1", kEnglishUs},        {L"#24", L"#2", kEnglishUs},  // RT_VERSION, RT_MANIFEST
    };
    // The whole sets are compared, so a resource too many fails as well as one that is missing.
    EXPECT_TRUE(expected == entries) << "resources other than the expected ones, or in another language";
}

TEST_F(ResourcesTest, ManifestRequestsAsInvokerWithoutUiAccess) {
    bool found = false;
    const std::string manifest = Bytes(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(2), &found);  // RT_MANIFEST
    ASSERT_TRUE(found);
    const size_t element = manifest.find("<requestedExecutionLevel");
    ASSERT_NE(std::string::npos, element);
    // Only the text of this one element is searched, so the same attribute elsewhere in the
    // manifest cannot satisfy the checks.
    const std::string tag = manifest.substr(element, manifest.find('>', element) - element);
    EXPECT_THAT(tag, HasSubstr("level=\"asInvoker\""));
    EXPECT_THAT(tag, HasSubstr("uiAccess=\"false\""));
}

TEST(VersionInformationTest, EveryField) {
    const std::wstring path = DllPath();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_NE(0u, size);
    // VerQueryValueW hands out pointers into this block and copies nothing, so the block has to
    // stay alive and unchanged for the rest of the test.
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT cb = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &cb));
    EXPECT_EQ(0x00010000u, fixed->dwFileVersionMS);
    EXPECT_EQ(0x00000002u, fixed->dwFileVersionLS);
    EXPECT_EQ(0x00010000u, fixed->dwProductVersionMS);
    EXPECT_EQ(0x00000002u, fixed->dwProductVersionLS);
    EXPECT_EQ(0x3Fu, fixed->dwFileFlagsMask);
    EXPECT_EQ(0u, fixed->dwFileFlags);
    EXPECT_EQ(0x40004u, fixed->dwFileOS);
    EXPECT_EQ(2u, fixed->dwFileType);
    EXPECT_EQ(0u, fixed->dwFileSubtype);

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &cb));
    // Four bytes are one pair of language and code page. The check comes before the two reads and
    // also shows that no second translation is declared.
    ASSERT_EQ(4u, cb);
    EXPECT_EQ(0x0409, translation[0]);
    EXPECT_EQ(1200, translation[1]);

    const std::pair<const wchar_t*, const wchar_t*> strings[] = {
        {L"FileDescription", L"RYNAPI"},     {L"FileVersion", L"1.0.0.2"},
        {L"InternalName", L"rynapi.dll"},    {L"OriginalFilename", L"rynapi.dll"},
        {L"ProductName", L"Ostrand REZOVI"}, {L"ProductVersion", L"1.0.0.2"},
    };
    for (const auto& [name, value] : strings) {
        // The table's name is the translation pair in hexadecimal: 0409, then 04b0, which is 1200.
        // If the two disagreed, readers that go by the translation would not find the strings.
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
        // Null at the start of each pass, so after a failed query there is no text to compare and
        // the remaining fields are still checked.
        wchar_t* text = nullptr;
        EXPECT_TRUE(VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &cb))
            << name;
        if (text) {
            EXPECT_STREQ(value, text);
        }
    }
}

}  // namespace
