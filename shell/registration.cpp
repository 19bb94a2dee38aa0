// Self-registration: the classes' registry scripts (resource 102 for the one
// class) and the type library stored in the module.
#include <windows.h>
#include <oleauto.h>

#include <new>
#include <string>

#include "shell/com_kit.h"
#include "shell/registrar.h"

namespace {

// The same path with the extension ".tlb" in place of the module's own.
std::wstring TypeLibraryFileBeside(const std::wstring& modulePath) {
    const std::size_t name = modulePath.find_last_of(L"\\/");
    const std::size_t dot = modulePath.rfind(L'.');
    const bool hasExtension = dot != std::wstring::npos && (name == std::wstring::npos || dot > name);
    return (hasExtension ? modulePath.substr(0, dot) : modulePath) + L".tlb";
}

// The type library from the module file, else from the .tlb file beside it;
// `loadedFrom` is the file it came from, which is what the registry must name.
HRESULT LoadTypeLibrary(const std::wstring& modulePath, ITypeLib** library, std::wstring& loadedFrom) {
    loadedFrom = modulePath;
    HRESULT hr = LoadTypeLibEx(loadedFrom.c_str(), REGKIND_NONE, library);
    if (FAILED(hr)) {
        loadedFrom = TypeLibraryFileBeside(modulePath);
        hr = LoadTypeLibEx(loadedFrom.c_str(), REGKIND_NONE, library);
    }
    return hr;
}

HRESULT RegisterTypeLibrary(const std::wstring& modulePath) {
    ITypeLib* library = nullptr;
    std::wstring loadedFrom;
    HRESULT hr = LoadTypeLibrary(modulePath, &library, loadedFrom);
    if (FAILED(hr)) return hr;
    hr = RegisterTypeLib(library, loadedFrom.data(), nullptr);
    library->Release();
    return hr;
}

HRESULT UnregisterTypeLibrary(const std::wstring& modulePath) {
    ITypeLib* library = nullptr;
    std::wstring loadedFrom;
    HRESULT hr = LoadTypeLibrary(modulePath, &library, loadedFrom);
    if (FAILED(hr)) return hr;
    TLIBATTR* attributes = nullptr;
    hr = library->GetLibAttr(&attributes);
    if (SUCCEEDED(hr)) {
        hr = UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum, attributes->lcid,
                               attributes->syskind);
        library->ReleaseTLibAttr(attributes);
    }
    library->Release();
    return hr;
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

// The path is checked first, so that a path too long to name the module
// changes nothing.
HRESULT Register() {
    std::wstring path;
    HRESULT hr = ModuleFileName(g_module.GetModuleInstance(), path);
    if (SUCCEEDED(hr)) hr = UpdateClasses(TRUE);
    if (SUCCEEDED(hr)) hr = RegisterTypeLibrary(path);
    return hr;
}

HRESULT Unregister() {
    std::wstring path;
    HRESULT hr = ModuleFileName(g_module.GetModuleInstance(), path);
    if (SUCCEEDED(hr)) hr = UpdateClasses(FALSE);
    if (SUCCEEDED(hr)) hr = UnregisterTypeLibrary(path);
    return hr;
}

}  // namespace

STDAPI DllRegisterServer() {
    try {
        return Register();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

STDAPI DllUnregisterServer() {
    try {
        return Unregister();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}
