// What the server's registration writes, per hive, stated once for the
// tests that check one (the registration suites, install_check) and built
// on the tests' own copy of the server's names.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/shell/registration/server_names.h"
#include "tests/support/registry.h"

namespace regtest {

// Whom a registration is for. The machine's alone holds the property
// handlers: the property system reads them from HKLM only.
enum class Scope { Machine, User };

const char* ScopeName(Scope scope);  // "machine", "user"

// Where one scope's registration lands: the root and path of its classes,
// and the root of its approval (and, for the machine, of the property
// handler entries). The machine's classes are seen through HKCR by some
// checks and through HKLM\Software\Classes by others.
struct Hive {
    Scope scope;
    HKEY classes;
    std::wstring classesPath;  // "" or ending in a backslash
    HKEY settings;
};

// The keys below the classes that belong to the registration alone and
// hold exactly its rows: the class, its ProgIDs, each extension's handler
// subkey and, for the machine, the property handlers' classes and ProgIDs.
std::vector<std::wstring> OwnKeys(Scope scope);

// The type library's keys below the classes, also ours alone; the system
// writes their rows.
constexpr const wchar_t* TypeLibraryKeys[] = {TypeLibKey, InterfaceKey};

// Every row registration writes below the classes, in TakeSnapshot's form,
// each key named with `classes` in front (however the caller names the
// classes key: "HKCR\\", "Software\\Classes\\"): the own keys whole, and
// the extension keys and their ShellEx keys, which it makes where missing.
// All REG_SZ; the type library's rows are not among them.
Snapshot ClassRows(Scope scope, const std::wstring& classes, const std::wstring& modulePath);

// The machine's property handler entries, each key named with `settings`
// in front.
Snapshot PropertyHandlerRows(const std::wstring& settings);

// A REG_SZ value that registration sets in a key others may share.
struct SharedValue {
    bool inClasses;  // below the classes; else below the approval's root
    std::wstring path;
    std::wstring name;  // empty: the default value
    std::wstring data;
};
// The approval, and the type library as the system registers it at the
// module.
std::vector<SharedValue> SharedValues(const std::wstring& modulePath);

// The rows of `rows` at `key` and below it.
Snapshot RowsBelow(const Snapshot& rows, const std::wstring& key);

}  // namespace regtest
