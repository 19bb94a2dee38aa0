// The registry calls the registrar makes, behind one interface, so that a test
// can make a chosen call fail (Wine grants every write, so a real failure
// cannot be arranged) while the rest still reach the real registry.
#pragma once

#include <windows.h>

class RegistryAccess {
public:
    virtual ~RegistryAccess() = default;

    virtual LSTATUS OpenKey(HKEY parent, const wchar_t* name, REGSAM access, HKEY* key) = 0;
    // Opens the key or creates it, for reading and writing, non-volatile.
    virtual LSTATUS CreateKey(HKEY parent, const wchar_t* name, HKEY* key) = 0;
    virtual LSTATUS CloseKey(HKEY key) = 0;
    // A REG_SZ value; an empty name is the key's default value.
    virtual LSTATUS SetStringValue(HKEY key, const wchar_t* name, const wchar_t* data) = 0;
    virtual LSTATUS DeleteValue(HKEY key, const wchar_t* name) = 0;
    virtual LSTATUS CountSubkeys(HKEY key, DWORD* count) = 0;
    // The subkey with its values; refused while it has subkeys of its own.
    virtual LSTATUS DeleteKey(HKEY parent, const wchar_t* name) = 0;
    // The subkey with everything below it.
    virtual LSTATUS DeleteTree(HKEY parent, const wchar_t* name) = 0;
};

// Straight through to the system's registry functions.
class SystemRegistry : public RegistryAccess {
public:
    LSTATUS OpenKey(HKEY parent, const wchar_t* name, REGSAM access, HKEY* key) override {
        return RegOpenKeyExW(parent, name, 0, access, key);
    }
    LSTATUS CreateKey(HKEY parent, const wchar_t* name, HKEY* key) override {
        return RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, key,
                               nullptr);
    }
    LSTATUS CloseKey(HKEY key) override { return RegCloseKey(key); }
    LSTATUS SetStringValue(HKEY key, const wchar_t* name, const wchar_t* data) override {
        const DWORD bytes = static_cast<DWORD>((lstrlenW(data) + 1) * sizeof(wchar_t));
        return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), bytes);
    }
    LSTATUS DeleteValue(HKEY key, const wchar_t* name) override { return RegDeleteValueW(key, name); }
    LSTATUS CountSubkeys(HKEY key, DWORD* count) override {
        return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, count, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    }
    LSTATUS DeleteKey(HKEY parent, const wchar_t* name) override { return RegDeleteKeyW(parent, name); }
    LSTATUS DeleteTree(HKEY parent, const wchar_t* name) override { return RegDeleteTreeW(parent, name); }
};
