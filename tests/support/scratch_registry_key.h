// A registry key of a test's own, below HKEY_CURRENT_USER\Software\rynapi tests, made
// fresh by the constructor and removed with everything beneath it by the destructor.
// Tests that apply scripts written for HKEY_CLASSES_ROOT or HKEY_CURRENT_USER point those
// predefined keys at one with PredefinedKeyOverride, so that nothing outside the scratch
// key changes.
#pragma once

#include <windows.h>

#include <string>

#include "common/unique_resource.h"

namespace rynapi::test {

class ScratchRegistryKey {
public:
    ScratchRegistryKey();
    ScratchRegistryKey(const ScratchRegistryKey&) = delete;
    ScratchRegistryKey& operator=(const ScratchRegistryKey&) = delete;
    ~ScratchRegistryKey();

    // The open key (KEY_ALL_ACCESS); null when it could not be made (the test fails then).
    HKEY get() const { return m_key.get(); }
    // Its path below HKEY_CURRENT_USER.
    const std::wstring& path() const { return m_path; }

private:
    std::wstring m_path;
    UniqueHkey m_key;
};

// Makes the process's predefined key (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER...) stand for
// target while it lives (RegOverridePredefKey), and restores it afterwards.
class PredefinedKeyOverride {
public:
    PredefinedKeyOverride(HKEY predefined, HKEY target);
    PredefinedKeyOverride(const PredefinedKeyOverride&) = delete;
    PredefinedKeyOverride& operator=(const PredefinedKeyOverride&) = delete;
    ~PredefinedKeyOverride();

    // The result of the override (ERROR_SUCCESS when it took effect).
    LONG result() const { return m_result; }

private:
    HKEY m_predefined;
    LONG m_result;
};

// Two scratch keys that HKEY_CLASSES_ROOT and HKEY_CURRENT_USER stand for while the
// object lives: a registration, machine-wide or per user, changes nothing outside them.
class ScratchClassesAndUser {
public:
    ScratchClassesAndUser() = default;
    ScratchClassesAndUser(const ScratchClassesAndUser&) = delete;
    ScratchClassesAndUser& operator=(const ScratchClassesAndUser&) = delete;

    // The keys standing for HKEY_CLASSES_ROOT and for HKEY_CURRENT_USER (null when they
    // could not be made).
    HKEY classes() const { return m_classes.get(); }
    HKEY user() const { return m_user.get(); }

private:
    ScratchRegistryKey m_classes;
    ScratchRegistryKey m_user;
    PredefinedKeyOverride m_classesRoot{HKEY_CLASSES_ROOT, m_classes.get()};
    PredefinedKeyOverride m_currentUser{HKEY_CURRENT_USER, m_user.get()};
};

}  // namespace rynapi::test
