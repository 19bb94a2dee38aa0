/*
 * Builds the registry content that a registration is expected to produce, as rows in the form of a
 * snapshot, so that the two can be compared. ClassRows and PropertyHandlerRows compose full rows
 * under a prefix given by the caller, while OwnKeys gives bare key paths without one. Machine
 * scope adds the property classes to what user scope has. RowsBelow cuts one key's subtree out of
 * a snapshot.
 */
#include "tests/support/registered_rows.h"

namespace regtest {

namespace {

constexpr wchar_t ClassName[] = L"PlaylistShell Class";
const std::wstring S = L"1:";  // REG_SZ, in TakeSnapshot's form

std::wstring HandlerKey(const wchar_t* extension) {
    return std::wstring(extension) + L"\\ShellEx\\" + InfotipSubkey;
}

// A ProgID's rows: its class's name and the class.
void AddProgId(Snapshot& rows, const std::wstring& key, const wchar_t* name, const wchar_t* clsid) {
    // A key has a row of its own with empty text. A value's row is the key, a bar and the value's
    // name, with nothing after the bar for the default value.
    rows[key] = L"";
    rows[key + L"|"] = S + name;
    rows[key + L"\\CLSID"] = L"";
    rows[key + L"\\CLSID|"] = S + clsid;
}

// A class key's rows: its name, ProgIDs and in-process server.
void AddClass(Snapshot& rows, const std::wstring& key, const wchar_t* name, const wchar_t* progId,
              const wchar_t* versionIndependentProgId, const std::wstring& modulePath, const wchar_t* threading) {
    rows[key] = L"";
    rows[key + L"|"] = S + name;
    rows[key + L"\\ProgID"] = L"";
    rows[key + L"\\ProgID|"] = S + progId;
    rows[key + L"\\VersionIndependentProgID"] = L"";
    rows[key + L"\\VersionIndependentProgID|"] = S + versionIndependentProgId;
    rows[key + L"\\InprocServer32"] = L"";
    rows[key + L"\\InprocServer32|"] = S + modulePath;
    rows[key + L"\\InprocServer32|ThreadingModel"] = S + threading;
}

}  // namespace

const char* ScopeName(Scope scope) { return scope == Scope::Machine ? "machine" : "user"; }

std::vector<std::wstring> OwnKeys(Scope scope) {
    std::vector<std::wstring> keys = {ClassKey};
    for (const wchar_t* progId : ProgIds) keys.emplace_back(progId);
    // Only the handler's subkey is listed here, not the extension key above it, although ClassRows
    // has rows for both.
    for (const wchar_t* extension : Extensions) keys.push_back(HandlerKey(extension));
    if (scope == Scope::Machine) {
        for (const PropertyClass* c : PropertyClasses) {
            keys.push_back(std::wstring(L"CLSID\\") + c->clsid);
            keys.emplace_back(c->progId);
            keys.emplace_back(c->versionIndependentProgId);
        }
    }
    return keys;
}

Snapshot ClassRows(Scope scope, const std::wstring& classes, const std::wstring& modulePath) {
    Snapshot rows;
    // The prefix is joined directly to the key names, so it must end in its own backslash unless
    // it is empty. The order of ProgIds matters: the first is the class's ProgID, the second the
    // version-independent one.
    AddClass(rows, classes + ClassKey, ClassName, ProgIds[0], ProgIds[1], modulePath, L"Apartment");
    for (const wchar_t* progId : ProgIds) AddProgId(rows, classes + progId, ClassName, Clsid);
    for (const wchar_t* extension : Extensions) {
        const std::wstring key = classes + extension;
        rows[key] = L"";
        rows[key + L"\\ShellEx"] = L"";
        rows[classes + HandlerKey(extension)] = L"";
        rows[classes + HandlerKey(extension) + L"|"] = S + Clsid;
    }
    if (scope == Scope::Machine) {
        for (const PropertyClass* c : PropertyClasses) {
            AddClass(rows, classes + L"CLSID\\" + c->clsid, c->name, c->progId, c->versionIndependentProgId,
                     modulePath, L"Both");
            for (const wchar_t* progId : {c->progId, c->versionIndependentProgId}) {
                AddProgId(rows, classes + progId, c->name, c->clsid);
            }
        }
    }
    return rows;
}

Snapshot PropertyHandlerRows(const std::wstring& settings) {
    Snapshot rows;
    for (const PropertyHandlerEntry& entry : PropertyHandlerEntries) {
        const std::wstring key = settings + PropertyHandlers + L"\\" + entry.extension;
        rows[key] = L"";
        rows[key + L"|"] = S + entry.handler->clsid;
    }
    return rows;
}

std::vector<SharedValue> SharedValues(const std::wstring& modulePath) {
    // Only the type library's entry depends on where the module lies.
    return {
        {false, Approved, Clsid, ClassName},
        {true, std::wstring(TypeLibKey) + L"\\1.0\\409\\win64", L"", modulePath},
        {true, std::wstring(InterfaceKey) + L"\\TypeLib", L"", Libid},
    };
}

Snapshot RowsBelow(const Snapshot& rows, const std::wstring& key) {
    Snapshot below;
    // Sharing the prefix is not enough: for ".m3u" the scan also meets ".m3u8", whose rest starts
    // with "8", and skips it. It must go on after such a row, because "8" sorts before the
    // backslash and the bar, so rows of ".m3u" itself still follow.
    for (auto row = rows.lower_bound(key); row != rows.end() && row->first.starts_with(key); ++row) {
        const std::wstring rest = row->first.substr(key.size());
        if (rest.empty() || rest[0] == L'\\' || rest[0] == L'|') below.insert(*row);
    }
    return below;
}

}  // namespace regtest
