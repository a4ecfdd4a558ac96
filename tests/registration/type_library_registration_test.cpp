// Type library registration through the platform: this program carries two type
// libraries of the tests' own as TYPELIB 1 and 2; beside it lie no_typelib.x.dll (no
// type library resource, but no_typelib.x.tlb next to it) and bare.dll (neither).
#include "registration/type_library_registration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <oleauto.h>

#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "registration/registration_journal.h"
#include "support/hresult_printer.h"
#include "support/per_user_scope.h"
#include "support/known_platform_gap.h"
#include "support/platform_probes.h"
#include "support/registry_tree.h"

namespace rynapi {
namespace {

using test::KeyExists;
using test::Narrow;
using test::ReadString;

// {3A1E2B4C-5D6F-4789-9ABC-DEF012345671}, version 1.0, help file C:\help\lib.chm.
const GUID kHelpLibId = {0x3A1E2B4C, 0x5D6F, 0x4789, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x71}};
// This key stands above the library's versions, so finding it gone shows that unregistering
// removed the library's whole branch, not just version 1.0.
constexpr wchar_t kHelpLibKey[] = L"TypeLib\\{3A1E2B4C-5D6F-4789-9ABC-DEF012345671}";
// Version 1.0, language 0 and platform win32; the default value here is the registered file's
// path. The version and platform must stay in step with the arguments that RemoveTestLibraries
// gives UnRegisterTypeLib, or the clean-up misses this entry.
constexpr wchar_t kHelpLibWin32[] = L"TypeLib\\{3A1E2B4C-5D6F-4789-9ABC-DEF012345671}\\1.0\\0\\win32";
// {3A1E2B4C-5D6F-4789-9ABC-DEF012345672}, version 2.3, no help file.
const GUID kBesideLibId = {0x3A1E2B4C, 0x5D6F, 0x4789, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x72}};
constexpr wchar_t kBesideLibKey[] = L"TypeLib\\{3A1E2B4C-5D6F-4789-9ABC-DEF012345672}";
constexpr wchar_t kBesideLibWin32[] = L"TypeLib\\{3A1E2B4C-5D6F-4789-9ABC-DEF012345672}\\2.3\\0\\win32";

// Values that no call here hands back, put into the outs before a call that must fail: a null
// afterwards shows that the function wrote it. They point at nothing, so the tests keep them in
// raw variables and not in UniqueBstr or ComPtr, which would try to release them.
BSTR const kMarkerBstr = reinterpret_cast<BSTR>(static_cast<uintptr_t>(0xdeadbeef));
ITypeLib* const kMarkerTypeLib = reinterpret_cast<ITypeLib*>(static_cast<uintptr_t>(0xdeadbeef));

// The null module stands for the running program. The tests compare this text exactly with what
// the registry holds, so both must spell the path as GetModuleFileNameW does.
std::wstring ProgramPath() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// The cut falls just after the last backslash, so C:\t\a.exe and bare.dll give C:\t\bare.dll.
// Without a backslash, npos + 1 wraps to 0 and the name stands alone.
std::wstring BesideProgram(const wchar_t* name) {
    std::wstring path = ProgramPath();
    return path.substr(0, path.rfind(L'\\') + 1) + name;
}

// A test module mapped for the duration of a test.
class Module {
public:
    // A failed load leaves a null handle and raises nothing, which is why the tests assert on
    // get() before they use the module.
    explicit Module(const std::wstring& path) : m_module(LoadLibraryW(path.c_str())) {}
    HMODULE get() const { return m_module.get(); }

private:
    UniqueModule m_module;
};

class TypeLibraryRegistrationTest : public ::testing::Test {
protected:
    // The clean-up also runs before a test, because a run that ended midway had no TearDown. The
    // tests count on starting with neither library registered: the journal's first mark and the
    // first "not registered" answer depend on it.
    void SetUp() override { RemoveTestLibraries(); }
    void TearDown() override { RemoveTestLibraries(); }
    // The test libraries' registrations go, whatever a test left.
    static void RemoveTestLibraries() {
        // The results are ignored on purpose: the call fails when the library is not registered,
        // which is the usual case here. Identifier, version, language and platform must match the
        // registration to be removed.
        UnRegisterTypeLib(kHelpLibId, 1, 0, 0, SYS_WIN32);
        UnRegisterTypeLib(kBesideLibId, 2, 3, 0, SYS_WIN32);
    }
};

TEST_F(TypeLibraryRegistrationTest, RegistersTheModulesOwnFileWithItsHelpDirectory) {
    ASSERT_HR(S_OK, RegisterModuleTypeLibrary(GetModuleHandleW(nullptr), nullptr));
    EXPECT_EQ(ProgramPath(), ReadString(HKEY_CLASSES_ROOT, kHelpLibWin32, nullptr));
    // The help directory comes from the library's own help file, C:\help\lib.chm, cut after its
    // last separator; the trailing backslash stays.
    EXPECT_EQ(L"C:\\help\\", ReadString(HKEY_CLASSES_ROOT,
                                        (std::wstring(kHelpLibKey) + L"\\1.0\\HELPDIR").c_str(), nullptr));

    EXPECT_HR(S_OK, UnregisterModuleTypeLibrary(GetModuleHandleW(nullptr), nullptr));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kHelpLibKey));
}

TEST_F(TypeLibraryRegistrationTest, IndexPicksAnotherTypeLibraryResource) {
    // The index is text appended to the module's path, in the form that LoadTypeLib reads as
    // "file\resource number". With a null index, as in the test above, the program's first library
    // is taken.
    ASSERT_HR(S_OK, RegisterModuleTypeLibrary(GetModuleHandleW(nullptr), L"\\2"));
    // The index is part of the recorded path; without it a later load through the registry would
    // open library 1 instead of 2.
    EXPECT_EQ(ProgramPath() + L"\\2", ReadString(HKEY_CLASSES_ROOT, kBesideLibWin32, nullptr));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kHelpLibKey));
    // A library without a help file registers no help directory, so none is recorded.
    const std::wstring helpDir =
        ReadString(HKEY_CLASSES_ROOT, (std::wstring(kBesideLibKey) + L"\\2.3\\HELPDIR").c_str(), nullptr);
    // The help directory was read above, since this call removes the key that holds it. Its check
    // waits until the end, so that the gap object, which lives from its construction to the end of
    // the test, covers that one expectation.
    EXPECT_HR(S_OK, UnregisterModuleTypeLibrary(GetModuleHandleW(nullptr), L"\\2"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kBesideLibKey));
    // Wine records the library's own folder when no help directory is passed.
    test::KnownPlatformGap gap(test::UnaskedHelpDirectoryIsRecorded(),
                               "the platform records a HELPDIR unasked");
    EXPECT_EQ(L"", helpDir);
}

TEST_F(TypeLibraryRegistrationTest, ModuleWithoutTypeLibraryRegistersTheTlbBesideIt) {
    // The name has two dots so that the test shows which part is replaced: only ".dll" gives way
    // to ".tlb", and ".x" stays.
    Module module(BesideProgram(L"no_typelib.x.dll"));
    ASSERT_NE(nullptr, module.get());

    UniqueBstr path;
    ComPtr<ITypeLib> typeLib;
    ASSERT_HR(S_OK, LoadModuleTypeLibrary(module.get(), nullptr, path.put(), typeLib.put()));
    // The path out names the file that was really loaded, not the module that was asked about;
    // registration records this same path.
    EXPECT_EQ(BesideProgram(L"no_typelib.x.tlb"), std::wstring(path.get()));

    ASSERT_HR(S_OK, RegisterModuleTypeLibrary(module.get(), nullptr));
    EXPECT_EQ(BesideProgram(L"no_typelib.x.tlb"), ReadString(HKEY_CLASSES_ROOT, kBesideLibWin32, nullptr));
    EXPECT_HR(S_OK, UnregisterModuleTypeLibrary(module.get(), nullptr));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kBesideLibKey));
}

TEST_F(TypeLibraryRegistrationTest, ModuleWithNeitherFailsAsTheSecondLoadDoes) {
    Module module(BesideProgram(L"bare.dll"));
    ASSERT_NE(nullptr, module.get());
    ComPtr<ITypeLib> direct;
    // The expected code is taken from the platform by loading the missing file directly, not
    // written down as a constant. It is the failure of the second load, the one of the .tlb, that
    // callers must see.
    const HRESULT expected = LoadTypeLib(BesideProgram(L"bare.tlb").c_str(), direct.put());
    ASSERT_TRUE(FAILED(expected));

    BSTR path = kMarkerBstr;
    ITypeLib* typeLib = kMarkerTypeLib;
    EXPECT_HR(expected, LoadModuleTypeLibrary(module.get(), nullptr, &path, &typeLib));
    EXPECT_EQ(nullptr, path);
    EXPECT_EQ(nullptr, typeLib);
    // Registering, unregistering and asking all report the load's own failure, since each needs
    // the library to learn what it declares.
    EXPECT_HR(expected, RegisterModuleTypeLibrary(module.get(), nullptr));
    EXPECT_HR(expected, UnregisterModuleTypeLibrary(module.get(), nullptr));
    // Starts as true so that the false below can only come from the function, which has to write
    // its out on failure too.
    bool registered = true;
    EXPECT_HR(expected, IsModuleTypeLibraryRegistered(module.get(), nullptr, &registered));
    EXPECT_FALSE(registered);
}

// An install's journal takes back a type library registration that it made where none
// was, and leaves one that was there before.
TEST_F(TypeLibraryRegistrationTest, JournalTakesBackOnlyARegistrationThatWasNotThere) {
    const HINSTANCE program = GetModuleHandleW(nullptr);
    RegistrationJournal journal;
    // The note must come before the registration, because it looks at whether the library is
    // registered at that moment. Nothing is there yet, so an entry is kept and the mark goes from
    // 0 to 1.
    ASSERT_HR(S_OK, journal.NoteTypeLibraryRegistration(program));
    EXPECT_EQ(1u, journal.Mark());
    ASSERT_HR(S_OK, RegisterModuleTypeLibrary(program, nullptr));
    // Going back to mark 0 undoes the one entry, which unregisters the library, and leaves the
    // journal empty for the second half.
    EXPECT_HR(S_OK, journal.TakeBackTo(0));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kHelpLibKey));

    // Now the order is turned round: the library is registered first, so the note finds it and
    // keeps no entry. The mark stays 0, taking back to 0 has nothing to undo, and the key
    // survives.
    ASSERT_HR(S_OK, RegisterModuleTypeLibrary(program, nullptr));
    ASSERT_HR(S_OK, journal.NoteTypeLibraryRegistration(program));
    EXPECT_EQ(0u, journal.Mark());
    EXPECT_HR(S_OK, journal.TakeBackTo(0));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kHelpLibKey));
}

TEST_F(TypeLibraryRegistrationTest, WhetherTheRegistrationThatALibraryDeclaresIsInPlace) {
    const HINSTANCE program = GetModuleHandleW(nullptr);
    // The variable is set against the expected answer before the first question. Later each answer
    // differs from the one before it, or follows a change, so a function that left the out alone
    // would be noticed.
    bool registered = true;
    EXPECT_HR(S_OK, IsModuleTypeLibraryRegistered(program, nullptr, &registered));
    EXPECT_FALSE(registered);
    ASSERT_HR(S_OK, RegisterModuleTypeLibrary(program, nullptr));
    EXPECT_HR(S_OK, IsModuleTypeLibraryRegistered(program, nullptr, &registered));
    EXPECT_TRUE(registered);
    // The other library of the program is a registration of its own.
    EXPECT_HR(S_OK, IsModuleTypeLibraryRegistered(program, L"\\2", &registered));
    // The variable still held true from the question about library 1, so this false was written by
    // the call about library 2.
    EXPECT_FALSE(registered);
    ASSERT_HR(S_OK, UnregisterModuleTypeLibrary(program, nullptr));
    EXPECT_HR(S_OK, IsModuleTypeLibraryRegistered(program, nullptr, &registered));
    EXPECT_FALSE(registered);
}

TEST_F(TypeLibraryRegistrationTest, UnregisteringWhatIsNotRegisteredReturnsThePlatformsFailure) {
    // SetUp has removed the library, so this direct call fails and yields the platform's own code.
    // The wrapper must pass that code on unchanged and not turn it into success.
    const HRESULT expected = UnRegisterTypeLib(kHelpLibId, 1, 0, 0, SYS_WIN32);
    ASSERT_TRUE(FAILED(expected));
    EXPECT_HR(expected, UnregisterModuleTypeLibrary(GetModuleHandleW(nullptr), nullptr));
}

TEST_F(TypeLibraryRegistrationTest, LoadArgumentsAndFileNameFailures) {
    // Both outs carry markers, and each of the next two calls passes null for one of them: the
    // call returns E_POINTER, yet the other out must still be cleared.
    BSTR path = kMarkerBstr;
    ITypeLib* typeLib = kMarkerTypeLib;
    // Each out that can be written is null on failure.
    EXPECT_HR(E_POINTER, LoadModuleTypeLibrary(GetModuleHandleW(nullptr), nullptr, nullptr, &typeLib));
    EXPECT_EQ(nullptr, typeLib);
    EXPECT_HR(E_POINTER, LoadModuleTypeLibrary(GetModuleHandleW(nullptr), nullptr, &path, nullptr));
    EXPECT_EQ(nullptr, path);
    // The calls above have set both outs to null, so the markers go back in before the next
    // failure.
    typeLib = kMarkerTypeLib;
    path = kMarkerBstr;

    // A handle that is no module: the file name cannot be read.
    SetLastError(0);
    wchar_t name[MAX_PATH];
    const HINSTANCE noModule = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x10000));
    // The platform is asked first, to learn which error it gives for this handle. GetLastError has
    // to be read straight after, before another call can change it.
    ASSERT_EQ(0u, GetModuleFileNameW(noModule, name, MAX_PATH));
    const HRESULT expected = HRESULT_FROM_WIN32(GetLastError());
    ASSERT_TRUE(FAILED(expected));
    EXPECT_HR(expected, LoadModuleTypeLibrary(noModule, nullptr, &path, &typeLib));
    typeLib = kMarkerTypeLib;
    path = kMarkerBstr;

    // Name and index of 270 characters or more.
    const std::wstring index(270 - ProgramPath().size(), L'1');
    // The index is sized so that path and index make 270 characters: a path of 40 gets 230 ones.
    // ProgramPath returns at most 259 characters, so the subtraction leaves at least 11. The
    // length is refused with E_FAIL, and both outs are cleared.
    EXPECT_HR(E_FAIL, LoadModuleTypeLibrary(GetModuleHandleW(nullptr), index.c_str(), &path, &typeLib));
    EXPECT_EQ(nullptr, path);
    EXPECT_EQ(nullptr, typeLib);
    // 269 characters are handed to the platform's loader, which Wine's 32-bit one does not survive.
    if (test::LongTypeLibraryNamesEndTheProcess())
        GTEST_SKIP() << "the platform's loader ends the process on a name of 269 characters";
    // One character fewer fits, but names no resource: the load fails as the ".tlb" beside
    // the program does (there is none).
    const std::wstring shorter(index.size() - 1, L'1');
    const std::wstring program = ProgramPath();
    ComPtr<ITypeLib> notThere;
    const HRESULT besideFails = LoadTypeLib(
        (program.substr(0, FindExtensionPosition(program.c_str())) + L".tlb").c_str(), notThere.put());
    // The expected failure is found as in the test with bare.dll: the .tlb name is built from the
    // program's path without the index, and the platform says how loading it fails. At 269
    // characters the length check no longer applies, so this code and not E_FAIL must come back.
    ASSERT_TRUE(FAILED(besideFails));
    EXPECT_HR(besideFails,
              LoadModuleTypeLibrary(GetModuleHandleW(nullptr), shorter.c_str(), &path, &typeLib));
    EXPECT_EQ(nullptr, path);
    EXPECT_EQ(nullptr, typeLib);
}

TEST_F(TypeLibraryRegistrationTest, PerUserRegistrationUsesThePerUserEntryPoints) {
    // GetModuleHandleW only finds a module that is already loaded; this program calls OLEAUT32
    // functions directly, so the library is there. The per-user entry points are looked up by name
    // to have addresses to compare with.
    HMODULE oleaut = GetModuleHandleW(L"OLEAUT32.DLL");
    ASSERT_NE(nullptr, oleaut);
    FARPROC registerForUser = GetProcAddress(oleaut, "RegisterTypeLibForUser");
    FARPROC unregisterForUser = GetProcAddress(oleaut, "UnRegisterTypeLibForUser");
    ASSERT_NE(nullptr, registerForUser);
    ASSERT_NE(nullptr, unregisterForUser);
    {
        test::PerUserScope machineWide(false);
        // Only addresses are compared and nothing is called. The casts to void* bring the typed
        // functions and the untyped FARPROC to one type.
        EXPECT_EQ(reinterpret_cast<void*>(&RegisterTypeLib),
                  reinterpret_cast<void*>(ChooseRegisterTypeLib()));
        EXPECT_EQ(reinterpret_cast<void*>(&UnRegisterTypeLib),
                  reinterpret_cast<void*>(ChooseUnregisterTypeLib()));
    }
    test::PerUserScope perUser(true);
    EXPECT_EQ(reinterpret_cast<void*>(registerForUser), reinterpret_cast<void*>(ChooseRegisterTypeLib()));
    EXPECT_EQ(reinterpret_cast<void*>(unregisterForUser), reinterpret_cast<void*>(ChooseUnregisterTypeLib()));
    // A registration's own scope decides, whatever the switch says now.
    EXPECT_EQ(reinterpret_cast<void*>(&RegisterTypeLib),
              reinterpret_cast<void*>(ChooseRegisterTypeLib(RegistrationScope::kMachine)));
    EXPECT_EQ(reinterpret_cast<void*>(&UnRegisterTypeLib),
              reinterpret_cast<void*>(ChooseUnregisterTypeLib(RegistrationScope::kMachine)));
    {
        // The switch is turned the other way to show that an explicit kUser still picks the
        // per-user function. The block ends this scope before the real registration below, which
        // has to run per user.
        test::PerUserScope machineWide(false);
        EXPECT_EQ(reinterpret_cast<void*>(registerForUser),
                  reinterpret_cast<void*>(ChooseRegisterTypeLib(RegistrationScope::kUser)));
    }

    ASSERT_HR(S_OK, RegisterModuleTypeLibrary(GetModuleHandleW(nullptr), nullptr));
    // HKEY_CLASSES_ROOT merges the user's and the machine's classes, so this holds wherever the
    // entry landed. The read from HKEY_CURRENT_USER that follows tells the two apart, and it is
    // made before the entry is removed.
    EXPECT_EQ(ProgramPath(), ReadString(HKEY_CLASSES_ROOT, kHelpLibWin32, nullptr));
    const std::wstring userEntry = ReadString(
        HKEY_CURRENT_USER, (std::wstring(L"Software\\Classes\\") + kHelpLibWin32).c_str(), nullptr);
    EXPECT_HR(S_OK, UnregisterModuleTypeLibrary(GetModuleHandleW(nullptr), nullptr));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kHelpLibKey));
    // Wine's RegisterTypeLibForUser registers machine-wide, below HKLM's classes.
    test::KnownPlatformGap gap(test::PerUserTypeLibrariesLandMachineWide(),
                               "the platform registers per-user type libraries machine-wide");
    // Compared last, within the gap object's life, so that the known difference touches this
    // expectation and not the ones above.
    EXPECT_EQ(ProgramPath(), userEntry);
}

TEST(TypeLibraryPathTest, ExtensionPosition) {
    // The position is that of the last dot after the last backslash, or the length if there is
    // none. In C:\dir\lib.x.dll it is 12, the second dot; in C:\a.b\lib the only dot lies before
    // the last backslash, so it is 10, the end.
    const struct {
        const wchar_t* path;
        const wchar_t* tlb;  // the path with ".tlb" at the extension position
    } cases[] = {
        {L"C:\\dir\\lib.dll", L"C:\\dir\\lib.tlb"},
        {L"C:\\dir\\lib.x.dll", L"C:\\dir\\lib.x.tlb"},
        {L"C:\\a.b\\lib", L"C:\\a.b\\lib.tlb"},
        {L"C:\\a.b/lib", L"C:\\a.tlb"},  // only a backslash ends a component here
        {L"lib", L"lib.tlb"},
        {L"C:\\dir.\\", L"C:\\dir.\\.tlb"},
        {L"", L".tlb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        const std::wstring path = c.path;
        EXPECT_EQ(c.tlb, path.substr(0, FindExtensionPosition(c.path)) + L".tlb");
    }
}

TEST(TypeLibraryPathTest, HelpDirectory) {
    // This path has 311 characters. Cut to 259, it loses the backslash after the run of h, so the
    // last separator left is the one after the drive and the result is C:\.
    const std::wstring longPath = L"C:\\" + std::wstring(300, L'h') + L"\\lib.chm";
    const std::wstring longWithEarlySeparator = L"C:\\d\\" + std::wstring(300, L'h');
    // Unlike the extension position, the help directory ends at a slash or a colon as well as at a
    // backslash. Without a separator it is empty, not the file name.
    const struct {
        std::wstring helpFile;
        std::wstring directory;
    } cases[] = {
        {L"C:\\help\\lib.chm", L"C:\\help\\"},
        {L"docs/lib.chm", L"docs/"},
        {L"C:lib.chm", L"C:"},
        {L"lib.chm", L""},
        {L"", L""},
        {L"\\\\server\\share\\h.hlp", L"\\\\server\\share\\"},
        // Too long for the buffer: cut to its first 259 characters, never written past.
        {longPath, L"C:\\"},
        {longWithEarlySeparator, L"C:\\d\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.helpFile.substr(0, 40)));
        // One element more than the function may use; the last one holds a sign that must still be
        // there after the call.
        wchar_t directory[kHelpDirectoryChars + 1];
        directory[kHelpDirectoryChars] = L'#';  // one past the buffer
        // The function takes a reference to an array of exactly kHelpDirectoryChars, so the longer
        // array is presented as one of that size and the extra element stays out of its sight.
        HelpDirectoryOf(c.helpFile.c_str(), c.helpFile.size(),
                        *reinterpret_cast<wchar_t(*)[kHelpDirectoryChars]>(directory));
        EXPECT_EQ(c.directory, std::wstring(directory));
        EXPECT_EQ(L'#', directory[kHelpDirectoryChars]);
    }
}

}  // namespace
}  // namespace rynapi
