// Where the platform under the tests departs from its documented contract (docs/platform.md
// lists the departures measured under Wine). Each probe asks the platform
// itself, with a scratch type library of its own and never through the code under test,
// so a test that follows its answer hides no fault of ours. A test keeps the contract as
// its expectation and marks the checks that the platform cannot meet as a known gap
// (known_platform_gap.h), which fails the test once the platform meets them:
//     KnownPlatformGap gap(PerUserTypeLibrariesLandMachineWide(), "...");
// or skips, with the reason, where the rest of the test cannot run at all.
// Each probe runs once per process and leaves nothing behind.
#pragma once

namespace rynapi::test {

// RegisterTypeLibForUser writes the type library's entries machine-wide instead of below
// HKEY_CURRENT_USER\Software\Classes (Wine's does). False where the platform has no such
// entry point.
bool PerUserTypeLibrariesLandMachineWide();

// RegisterTypeLib records a HELPDIR for a library registered with no help directory
// (Wine records the library's own folder).
bool UnaskedHelpDirectoryIsRecorded();

// The platform's marshaling of dual interfaces through their type library refuses one
// whose method takes an LPWSTR parameter, as IRynAPI's do (Wine's cannot make its stub:
// E_NOTIMPL), so such an object cannot be shared between apartments.
bool DualInterfacesWithTextParametersCannotBeMarshaled();

// LoadTypeLib, given a name of 269 characters (longer than MAX_PATH) that names no file,
// ends the process instead of answering with a failure (Wine's 32-bit loader overruns
// its stack on names of 266 characters or more). Asked of a child process: the program
// itself, started again with the probe's variable set.
bool LongTypeLibraryNamesEndTheProcess();

// The loader reports the virtual table size (cbSizeVft) of a SYS_WIN32 library's interface
// in 4-byte slots in a 64-bit process, where the functions' offsets count 8-byte ones
// (Wine's does). Asked of a dual interface of the probes' own type library, which widl
// writes as it writes the library's (probe_library.idl).
bool VtableSizeCountedInFourByteSlots();

// HKEY_CURRENT_USER\Software\Classes\CLSID is one key for programs of both bitnesses:
// the platform keeps no separate 32-bit view of the user's classes (Wine's does not;
// Windows keeps HKCU\Software\Classes\Wow6432Node\CLSID apart). Asked with a class key
// of the probe's own, looked up in the other view.
bool UserClassesHaveOneView();

}  // namespace rynapi::test
