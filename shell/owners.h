// Owners of the system resources the server holds: each gives its resource
// back on every way out, a thrown failure included. COM pointers are held by
// WRL's ComPtr.
#pragma once

#include <windows.h>

// An open registry key, closed with its owner.
class RegistryKey {
public:
    RegistryKey() noexcept = default;
    ~RegistryKey() { Close(); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    HKEY Get() const noexcept { return key_; }
    // For a function that opens a key into an out parameter; what was held
    // before is closed first.
    HKEY* Receive() noexcept {
        Close();
        return &key_;
    }
    void Close() noexcept {
        if (key_ != nullptr) RegCloseKey(key_);
        key_ = nullptr;
    }

private:
    HKEY key_ = nullptr;
};

// A critical section that lives from its construction until Delete or its
// owner's end, whichever comes first; the module deletes one of its locks
// before the static objects are torn down.
class CriticalSection {
public:
    CriticalSection() noexcept { InitializeCriticalSection(&section_); }
    ~CriticalSection() { Delete(); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() noexcept { EnterCriticalSection(&section_); }
    void Leave() noexcept { LeaveCriticalSection(&section_); }
    void Delete() noexcept {
        if (!live_) return;
        DeleteCriticalSection(&section_);
        live_ = false;
    }

private:
    CRITICAL_SECTION section_;
    bool live_ = true;
};

// Holds a critical section for the rest of the scope.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& section) noexcept : section_(section) { section_.Enter(); }
    ~CriticalSectionLock() { section_.Leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& section_;
};
