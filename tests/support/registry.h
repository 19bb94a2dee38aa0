// Reading and arranging the registry for the registration and installer
// tests, straight through the system's functions, never through the code
// under test.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace regtest {

struct StringValue {
    DWORD type = REG_NONE;
    std::wstring data;  // for REG_SZ, without the terminating zero
};

bool KeyExists(HKEY root, const std::wstring& path);
// An empty name reads the default value.
std::optional<StringValue> ReadValue(HKEY root, const std::wstring& path, const std::wstring& name);
// The subkey's name as the registry stores it, letter case included; empty
// when there is none.
std::wstring StoredSubkeyName(HKEY root, const std::wstring& parentPath, const std::wstring& name);
std::vector<std::wstring> SubkeyNames(HKEY root, const std::wstring& path);

void DeleteTree(HKEY root, const std::wstring& path);
void WriteString(HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& data);
void CreateKey(HKEY root, const std::wstring& path);

// Every key and value below path (path included) as "key" and
// "key|value" -> "type:data" (strings without their terminating zero, and
// marked when they lack one); empty when the key does not exist.
using Snapshot = std::map<std::wstring, std::wstring>;
Snapshot TakeSnapshot(HKEY root, const std::wstring& path);

}  // namespace regtest
