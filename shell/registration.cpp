// Self-registration: the classes' registry scripts (resource 102 for the
// infotip class) and the type library stored in the module, for the whole
// machine (DllRegisterServer, DllUnregisterServer) or for the current user
// only (DllInstall with "user"); for the machine also the property handlers
// (resource 104) and the extensions' entries that name them.
#include <windows.h>
#include <oleauto.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <string>

#include "shell/com_kit.h"
#include "shell/exception_result.h"
#include "shell/owners.h"
#include "shell/registrar.h"
#include "Zembrovast.h"

// oleaut32 exports these, but the SDK headers of this toolchain do not
// declare them.
WINOLEAUTAPI RegisterTypeLibForUser(ITypeLib* library, OLECHAR* fullPath, OLECHAR* helpDirectory);
WINOLEAUTAPI UnRegisterTypeLibForUser(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);

namespace {

using Microsoft::WRL::ComPtr;

enum class Scope { Machine, User };

// The same path with the extension ".tlb" in place of the module's own.
std::wstring TypeLibraryFileBeside(const std::wstring& modulePath) {
    const std::size_t name = modulePath.find_last_of(L"\\/");
    const std::size_t dot = modulePath.rfind(L'.');
    const bool hasExtension = dot != std::wstring::npos && (name == std::wstring::npos || dot > name);
    return (hasExtension ? modulePath.substr(0, dot) : modulePath) + L".tlb";
}

// The type library from the module file, else from the .tlb file beside it;
// `loadedFrom` is the file it came from, which is what the registry must name.
HRESULT LoadTypeLibrary(const std::wstring& modulePath, ComPtr<ITypeLib>& library, std::wstring& loadedFrom) {
    loadedFrom = modulePath;
    HRESULT hr = LoadTypeLibEx(loadedFrom.c_str(), REGKIND_NONE, &library);
    if (FAILED(hr)) {
        loadedFrom = TypeLibraryFileBeside(modulePath);
        hr = LoadTypeLibEx(loadedFrom.c_str(), REGKIND_NONE, &library);
    }
    return hr;
}

HRESULT RegisterTypeLibrary(const std::wstring& modulePath, Scope scope) {
    ComPtr<ITypeLib> library;
    std::wstring loadedFrom;
    const HRESULT hr = LoadTypeLibrary(modulePath, library, loadedFrom);
    if (FAILED(hr)) return hr;
    return scope == Scope::User ? RegisterTypeLibForUser(library.Get(), loadedFrom.data(), nullptr)
                                : RegisterTypeLib(library.Get(), loadedFrom.data(), nullptr);
}

HRESULT UnregisterTypeLibrary(const std::wstring& modulePath, Scope scope) {
    ComPtr<ITypeLib> library;
    std::wstring loadedFrom;
    HRESULT hr = LoadTypeLibrary(modulePath, library, loadedFrom);
    if (FAILED(hr)) return hr;
    TLIBATTR* attributes = nullptr;
    hr = library->GetLibAttr(&attributes);
    if (FAILED(hr)) return hr;
    const TLIBATTR a = *attributes;
    library->ReleaseTLibAttr(attributes);
    return scope == Scope::User ? UnRegisterTypeLibForUser(a.guid, a.wMajorVerNum, a.wMinorVerNum, a.lcid, a.syskind)
                                : UnRegisterTypeLib(a.guid, a.wMajorVerNum, a.wMinorVerNum, a.lcid, a.syskind);
}

// Every class of the object map runs its registry script; none has component
// categories, so there are none to register or remove.
HRESULT UpdateClasses(BOOL registerMode) {
    for (ObjectMapEntry* entry = g_module.GetObjectMap(); entry != nullptr && entry->pclsid != nullptr; ++entry) {
        if (entry->pfnUpdateRegistry == nullptr) continue;
        const HRESULT hr = entry->pfnUpdateRegistry(registerMode);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// The property system reads its handlers from the machine's list alone, one
// handler an extension: per user they would never be used, so only the
// machine's registration writes them.
constexpr wchar_t PropertyHandlersKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers";
constexpr UINT PropertyHandlersScriptId = 104;

struct PropertyHandlerEntry {
    const wchar_t* extension;
    const CLSID* handler;
};
constexpr PropertyHandlerEntry PropertyHandlerEntries[] = {
    {L".m3u", &CLSID_M3uProperties},
    {L".m3u8", &CLSID_M3uProperties},
    {L".pls", &CLSID_PlsProperties},
};

std::wstring ClsidText(const CLSID& clsid) {
    wchar_t text[40];
    const int length = StringFromGUID2(clsid, text, 40);
    return std::wstring(text, length > 0 ? static_cast<std::size_t>(length - 1) : 0);
}

enum class Holder { Nobody, Us, Another };

// Whose handler an extension's entry names. An empty default value names
// nobody; anything that is not our class's text, whatever its type, is
// another program's and is left as it stands.
Holder HolderOf(HKEY entry, const std::wstring& ours) {
    wchar_t data[64];
    DWORD type = 0;
    DWORD bytes = sizeof(data);
    const LSTATUS status = RegQueryValueExW(entry, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
    if (status == ERROR_FILE_NOT_FOUND) return Holder::Nobody;
    if (status != ERROR_SUCCESS || type != REG_SZ) return Holder::Another;
    std::size_t length = bytes / sizeof(wchar_t);
    while (length > 0 && data[length - 1] == L'\0') --length;
    if (length == 0) return Holder::Nobody;
    return CompareStringOrdinal(data, static_cast<int>(length), ours.c_str(), static_cast<int>(ours.size()), TRUE) ==
                   CSTR_EQUAL
               ? Holder::Us
               : Holder::Another;
}

HRESULT FromStatus(LSTATUS status) {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<unsigned long>(status));
}

// Our class for each extension whose entry names nobody else's.
HRESULT AddPropertyHandlerEntries() {
    for (const PropertyHandlerEntry& e : PropertyHandlerEntries) {
        const std::wstring ours = ClsidText(*e.handler);
        RegistryKey entry;
        const std::wstring path = std::wstring(PropertyHandlersKey) + L"\\" + e.extension;
        LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, entry.Receive(), nullptr);
        if (status != ERROR_SUCCESS) return FromStatus(status);
        if (HolderOf(entry.Get(), ours) == Holder::Another) continue;
        status = RegSetValueExW(entry.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(ours.c_str()),
                                static_cast<DWORD>((ours.size() + 1) * sizeof(wchar_t)));
        if (status != ERROR_SUCCESS) return FromStatus(status);
    }
    return S_OK;
}

// Only the entries that name our classes; an entry's key goes with our value
// when nothing else is left in it.
HRESULT RemovePropertyHandlerEntries() {
    RegistryKey handlers;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, PropertyHandlersKey, 0, KEY_ENUMERATE_SUB_KEYS | DELETE,
                                   handlers.Receive());
    if (status == ERROR_FILE_NOT_FOUND) return S_OK;
    if (status != ERROR_SUCCESS) return FromStatus(status);
    for (const PropertyHandlerEntry& e : PropertyHandlerEntries) {
        RegistryKey entry;
        status = RegOpenKeyExW(handlers.Get(), e.extension, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, entry.Receive());
        if (status == ERROR_FILE_NOT_FOUND) continue;
        if (status != ERROR_SUCCESS) return FromStatus(status);
        if (HolderOf(entry.Get(), ClsidText(*e.handler)) != Holder::Us) continue;
        status = RegDeleteValueW(entry.Get(), nullptr);
        if (status != ERROR_SUCCESS) return FromStatus(status);
        DWORD subkeys = 0;
        DWORD values = 0;
        status = RegQueryInfoKeyW(entry.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                  nullptr, nullptr, nullptr);
        entry.Close();
        if (status == ERROR_SUCCESS && subkeys == 0 && values == 0) RegDeleteKeyW(handlers.Get(), e.extension);
    }
    return S_OK;
}

// For as long as it lives, this process's HKCR is the user's
// HKCU\Software\Classes and its HKLM is HKCU, so that the one script writes
// per user what it writes per machine. The mapping is process-wide, which is
// why only DllInstall, called by an installer's own process, sets it up.
class PerUserRoots {
public:
    PerUserRoots() = default;
    PerUserRoots(const PerUserRoots&) = delete;
    PerUserRoots& operator=(const PerUserRoots&) = delete;
    ~PerUserRoots() {
        if (machineMapped_) RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        if (classesMapped_) RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    }

    HRESULT Map() noexcept {
        // A new profile may have no Classes key yet.
        LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_ALL_ACCESS, nullptr, classes_.Receive(), nullptr);
        if (status == ERROR_SUCCESS) status = RegOpenCurrentUser(KEY_ALL_ACCESS, user_.Receive());
        if (status == ERROR_SUCCESS) status = RegOverridePredefKey(HKEY_CLASSES_ROOT, classes_.Get());
        if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<unsigned long>(status));
        classesMapped_ = true;
        status = RegOverridePredefKey(HKEY_LOCAL_MACHINE, user_.Get());
        if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<unsigned long>(status));
        machineMapped_ = true;
        return S_OK;
    }

private:
    RegistryKey classes_;
    RegistryKey user_;
    bool classesMapped_ = false;
    bool machineMapped_ = false;
};

// The path is checked first, so that a path too long to name the module
// changes nothing.
HRESULT Register(Scope scope) {
    std::wstring path;
    HRESULT hr = ModuleFileName(g_module.GetModuleInstance(), path);
    if (SUCCEEDED(hr)) hr = UpdateClasses(TRUE);
    if (SUCCEEDED(hr)) hr = RegisterTypeLibrary(path, scope);
    if (scope == Scope::Machine) {
        if (SUCCEEDED(hr)) hr = g_module.UpdateRegistryFromResource(PropertyHandlersScriptId, TRUE);
        if (SUCCEEDED(hr)) hr = AddPropertyHandlerEntries();
    }
    return hr;
}

// The extensions' entries go before the classes they name.
HRESULT Unregister(Scope scope) {
    std::wstring path;
    HRESULT hr = ModuleFileName(g_module.GetModuleInstance(), path);
    if (scope == Scope::Machine) {
        if (SUCCEEDED(hr)) hr = RemovePropertyHandlerEntries();
        if (SUCCEEDED(hr)) hr = g_module.UpdateRegistryFromResource(PropertyHandlersScriptId, FALSE);
    }
    if (SUCCEEDED(hr)) hr = UpdateClasses(FALSE);
    if (SUCCEEDED(hr)) hr = UnregisterTypeLibrary(path, scope);
    return hr;
}

HRESULT Update(Scope scope, bool registerMode) {
    HRESULT hr = ResultOf([&] {
        PerUserRoots roots;
        if (scope == Scope::User) {
            const HRESULT mapped = roots.Map();
            if (FAILED(mapped)) return mapped;
        }
        return registerMode ? Register(scope) : Unregister(scope);
    });
    // Explorer keeps what it read of the handlers until it is told; the
    // roots are back to normal by now.
    if (SUCCEEDED(hr)) SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return hr;
}

}  // namespace

STDAPI DllRegisterServer() { return Update(Scope::Machine, true); }

STDAPI DllUnregisterServer() { return Update(Scope::Machine, false); }

// regsvr32 /n /i:user registers for the current user alone (no elevation),
// regsvr32 /u /n /i:user takes that back; any other command line is refused
// before anything is written.
STDAPI DllInstall(BOOL bInstall, PCWSTR pszCmdLine) {
    if (pszCmdLine == nullptr || CompareStringOrdinal(pszCmdLine, -1, L"user", -1, TRUE) != CSTR_EQUAL) {
        return E_INVALIDARG;
    }
    return Update(Scope::User, bInstall != FALSE);
}
