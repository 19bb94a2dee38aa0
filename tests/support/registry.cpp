/*
 * Reads, arranges and records registry keys for tests by calling the Windows registry API
 * directly. The reading functions open a key through a small owning handle and treat one that does
 * not open as absent, so they give back an empty result and not a failure. The functions that
 * write or delete report an error as a fatal gtest failure instead. A snapshot is a recursive walk
 * that stores a key's own row, then its values, then its subkeys.
 */
#include "tests/support/registry.h"

#include <gtest/gtest.h>

namespace regtest {

namespace {

// Owns one opened key handle. A failed open, whatever the error, leaves the handle null, and
// callers must test get() before using it.
class Key {
public:
    Key(HKEY root, const std::wstring& path, REGSAM access = KEY_READ) {
        if (RegOpenKeyExW(root, path.c_str(), 0, access, &key_) != ERROR_SUCCESS) key_ = nullptr;
    }
    ~Key() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    // A copy would close the same handle a second time.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

void AddKeyTo(Snapshot& snapshot, HKEY key, const std::wstring& shownPath) {
    snapshot[shownPath] = L"";
    // A registry value name has at most 16383 characters, so this also holds its terminator.
    std::vector<wchar_t> name(16384);
    std::vector<BYTE> data(65536);
    for (DWORD index = 0;; ++index) {
        // The call overwrites both sizes with what it found, so they are set back to the full
        // buffers for each value.
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD type = 0;
        DWORD dataSize = static_cast<DWORD>(data.size());
        if (RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &dataSize) !=
            ERROR_SUCCESS) {
            break;
        }
        // A REG_SZ of ab becomes "1:ab", and a REG_DWORD of 1 becomes "4:1,0,0,0,".
        std::wstring text = std::to_wstring(type) + L":";
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            std::wstring string(reinterpret_cast<const wchar_t*>(data.data()), dataSize / sizeof(wchar_t));
            // Stored with its terminating zero, as a string value should be.
            if (!string.empty() && string.back() == L'\0') {
                string.pop_back();
            } else {
                string += L"(unterminated)";
            }
            text += string;
        } else {
            for (DWORD i = 0; i < dataSize; ++i) text += std::to_wstring(data[i]) + L",";
        }
        snapshot[shownPath + L"|" + std::wstring(name.data(), nameLength)] = text;
    }
    // The empty path opens the key behind the handle itself.
    for (const std::wstring& subkey : SubkeyNames(key, L"")) {
        Key child(key, subkey);
        if (child.get() != nullptr) AddKeyTo(snapshot, child.get(), shownPath + L"\\" + subkey);
    }
}

}  // namespace

bool KeyExists(HKEY root, const std::wstring& path) { return Key(root, path).get() != nullptr; }

std::optional<StringValue> ReadValue(HKEY root, const std::wstring& path, const std::wstring& name) {
    Key key(root, path);
    if (key.get() == nullptr) return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The first call gave only the size. The extra unit keeps the buffer from being empty when the
    // value has no data.
    std::vector<BYTE> bytes(size + sizeof(wchar_t));
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    StringValue value;
    value.type = type;
    value.data.assign(reinterpret_cast<const wchar_t*>(bytes.data()), size / sizeof(wchar_t));
    // Only one terminating zero is dropped; further zeros stay in the data.
    if (!value.data.empty() && value.data.back() == L'\0') value.data.pop_back();
    return value;
}

std::vector<std::wstring> SubkeyNames(HKEY root, const std::wstring& path) {
    std::vector<std::wstring> names;
    Key key(root, path);
    if (key.get() == nullptr) return names;
    for (DWORD index = 0;; ++index) {
        // Key names have at most 255 characters, which leaves one unit for the terminator.
        wchar_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, length);
    }
    return names;
}

std::wstring StoredSubkeyName(HKEY root, const std::wstring& parentPath, const std::wstring& name) {
    for (const std::wstring& stored : SubkeyNames(root, parentPath)) {
        if (CompareStringOrdinal(stored.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL) return stored;
    }
    return L"";
}

void DeleteTree(HKEY root, const std::wstring& path) {
    const LSTATUS status = RegDeleteTreeW(root, path.c_str());
    // A key that is already gone counts as deleted, so cleaning up twice passes. A failed ASSERT
    // leaves only this function, and the caller runs on.
    ASSERT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
}

void CreateKey(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
}

void WriteString(HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: ab is stored as 6 bytes.
    const LSTATUS status = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    // Closed before the check, because a failing ASSERT returns at once and would leak the handle.
    RegCloseKey(key);
    ASSERT_EQ(status, ERROR_SUCCESS);
}

Snapshot TakeSnapshot(HKEY root, const std::wstring& path) {
    Snapshot snapshot;
    Key key(root, path);
    if (key.get() != nullptr) AddKeyTo(snapshot, key.get(), path);
    return snapshot;
}

}  // namespace regtest
