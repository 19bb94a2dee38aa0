// Self-registration: the classes' registry scripts (resource 102 for the one
// class) and the type library stored in the module, for the whole machine
// (DllRegisterServer, DllUnregisterServer) or for the current user only
// (DllInstall with "user").
#include <windows.h>
#include <oleauto.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <string>

#include "shell/com_kit.h"
#include "shell/exception_result.h"
#include "shell/owners.h"
#include "shell/registrar.h"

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
    return hr;
}

HRESULT Unregister(Scope scope) {
    std::wstring path;
    HRESULT hr = ModuleFileName(g_module.GetModuleInstance(), path);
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
