/*
 * Serves COM classes from a null-terminated object map and answers IDispatch calls from a
 * registered type library. A class request finds its map entry, creates and caches that entry's
 * factory on first use, and the factory then calls the entry's instance creator. Type information
 * is likewise loaded once per holder, which registers a callback with the module so that Term can
 * release it. Init has to run before class requests, since without a map none is found.
 */
#include "shell/com_kit.h"

#include <wrl/client.h>

// The DLL's own image: the module, its resources and its type library all
// live in it, whatever handle DllMain is given.
extern "C" IMAGE_DOS_HEADER __ImageBase;

CComModule::CComModule() noexcept
    : m_hInst(reinterpret_cast<HINSTANCE>(&__ImageBase)) {}

// The object-map lock goes with the member, after Term.
CComModule::~CComModule() { Term(); }

// Keeps the pointer to the map, not a copy, so the table must outlive the module's use of it. The
// instance argument is ignored because the constructor has already set the handle.
HRESULT CComModule::Init(ObjectMapEntry* objectMap, HINSTANCE, const GUID* libid) noexcept {
    m_pObjMap = objectMap;
    m_pLibid = libid;
    if (m_pObjMap != nullptr) {
        for (ObjectMapEntry* entry = m_pObjMap; entry->pclsid != nullptr; ++entry) {
            if (entry->pfnObjectMain != nullptr) entry->pfnObjectMain(true);
        }
    }
    return S_OK;
}

void CComModule::Term() noexcept {
    if (m_terminated) return;
    if (m_pObjMap != nullptr) {
        for (ObjectMapEntry* entry = m_pObjMap; entry->pclsid != nullptr; ++entry) {
            // The exchange empties the slot before the release, so the map never holds a pointer
            // whose reference it has given up.
            if (IUnknown* factory = entry->pCF.exchange(nullptr)) factory->Release();
            if (entry->pfnObjectMain != nullptr) entry->pfnObjectMain(false);
        }
    }
    // Each node is unlinked before its callback runs and the head is read afresh, so a callback
    // added meanwhile is run too.
    while (m_termFuncs != nullptr) {
        TermNode* node = m_termFuncs;
        m_termFuncs = node->next;
        node->func(node->data);
        delete node;
    }
    // Deleted only after the callbacks, because AddTermFunc enters this lock. The flag set next
    // keeps the destructor from deleting it again after an explicit Term.
    m_csStaticData.Delete();
    m_terminated = true;
}

HRESULT CComModule::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) noexcept {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (m_pObjMap == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
    for (ObjectMapEntry* entry = m_pObjMap; entry->pclsid != nullptr; ++entry) {
        if (!IsEqualCLSID(rclsid, *entry->pclsid)) continue;
        IUnknown* factory = entry->pCF.load(std::memory_order_acquire);
        if (factory == nullptr) {
            // Concurrent first calls meet here; only the first one creates.
            const CriticalSectionLock lock(m_csObjMap);
            // Another thread may have stored a factory between the test outside the lock and
            // entering it. The relaxed load is enough because the lock already orders the two
            // threads.
            factory = entry->pCF.load(std::memory_order_relaxed);
            if (factory == nullptr) {
                const HRESULT hr = entry->pfnGetClassObject(entry->pfnCreateInstance, IID_IUnknown,
                                                            reinterpret_cast<void**>(&factory));
                if (FAILED(hr)) return hr;
                entry->pCF.store(factory, std::memory_order_release);
            }
        }
        // The map's reference counts 1; a successful query makes the first client's 2, and that
        // step locks the module.
        return factory->QueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CComModule::AddTermFunc(TermFunc func, DWORD_PTR data) noexcept {
    auto* node = new (std::nothrow) TermNode{func, data, nullptr};
    if (node == nullptr) return E_OUTOFMEMORY;
    const CriticalSectionLock lock(m_csStaticData);
    // Pushing at the head gives the reverse order: after adding A, then B, Term runs B, then A.
    node->next = m_termFuncs;
    m_termFuncs = node;
    return S_OK;
}

HRESULT CComModule::UpdateRegistryFromResource(UINT resourceId, BOOL bRegister) noexcept {
    return RunRegistryScript(m_hInst, resourceId, bRegister != FALSE);
}

HRESULT CComClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // An aggregate hands its outer object nothing but its own IUnknown.
    if (outer != nullptr && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    if (m_pfnCreateInstance == nullptr) return E_UNEXPECTED;
    return m_pfnCreateInstance(outer, riid, ppv);
}

HRESULT CComClassFactory::LockServer(BOOL lock) {
    if (lock)
        g_module.Lock();
    else
        g_module.Unlock();
    return S_OK;
}

const QITAB* CComClassFactory::GetInterfaceMap() noexcept {
    static const QITAB map[] = {
        QITABENTMULTI2(CComClassFactory, IID_IClassFactory, IClassFactory),
        {nullptr, 0},
    };
    return map;
}

HRESULT WINAPI CComClassFactoryCreator::CreateInstance(CreatorFunc instanceCreator, REFIID riid, void** ppv) noexcept {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    auto* factory = new (std::nothrow) CComObjectCached<CComClassFactory>();
    if (factory == nullptr) return E_OUTOFMEMORY;
    factory->SetCreator(instanceCreator);
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    // A failed query took no reference, so the count is still 0 and Release could not free the
    // factory; it is deleted directly.
    if (FAILED(hr)) delete factory;
    return hr;
}

HRESULT CComTypeInfoHolder::LoadTypeInfo(LCID lcid, ITypeInfo** ppInfo) const noexcept {
    Microsoft::WRL::ComPtr<ITypeLib> library;
    HRESULT hr = LoadRegTypeLib(*m_plibid, m_wMajor, m_wMinor, lcid, &library);
    // If this second try fails too, hr still holds the error for the caller's own locale.
    if (FAILED(hr) && lcid != m_libraryLcid) {
        // The loader matches locales exactly or by language; a caller asking
        // with a neutral or other locale would never find the library.
        if (SUCCEEDED(LoadRegTypeLib(*m_plibid, m_wMajor, m_wMinor, m_libraryLcid, &library))) hr = S_OK;
    }
    if (FAILED(hr)) return hr;
    return library->GetTypeInfoOfGuid(*m_pguid, ppInfo);
}

// The first successful load fixes the type information for all later callers, whatever locale they
// pass.
HRESULT CComTypeInfoHolder::EnsureTypeInfo(LCID lcid) noexcept {
    if (m_pInfo.load(std::memory_order_acquire) != nullptr) return S_OK;
    const CriticalSectionLock lock(g_module.m_csStaticData);
    if (m_pInfo.load(std::memory_order_relaxed) != nullptr) return S_OK;
    Microsoft::WRL::ComPtr<ITypeInfo> info;
    HRESULT hr = LoadTypeInfo(lcid, &info);
    // AddTermFunc enters m_csStaticData again on this thread, so that lock must be recursive.
    // Registering before publishing means a failure here leaves the cache empty and the ComPtr
    // frees the information.
    if (SUCCEEDED(hr)) hr = g_module.AddTermFunc(&CComTypeInfoHolder::Cleanup, reinterpret_cast<DWORD_PTR>(this));
    // The cache keeps the reference until Term's callback drops it.
    if (SUCCEEDED(hr)) m_pInfo.store(info.Detach(), std::memory_order_release);
    return hr;
}

void WINAPI CComTypeInfoHolder::Cleanup(DWORD_PTR holder) noexcept {
    auto* self = reinterpret_cast<CComTypeInfoHolder*>(holder);
    if (ITypeInfo* info = self->m_pInfo.exchange(nullptr)) info->Release();
}

HRESULT CComTypeInfoHolder::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** ppTInfo) noexcept {
    // GetTypeInfoCount reports one type information, so 0 is the only valid index.
    if (index != 0) return DISP_E_BADINDEX;
    if (ppTInfo == nullptr) return E_POINTER;
    *ppTInfo = nullptr;
    const HRESULT hr = EnsureTypeInfo(lcid);
    if (FAILED(hr)) return hr;
    ITypeInfo* info = m_pInfo.load(std::memory_order_acquire);
    // The caller gets a reference of its own; the cache's stays until Cleanup.
    info->AddRef();
    *ppTInfo = info;
    return S_OK;
}

HRESULT CComTypeInfoHolder::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid, DISPID* dispIds) noexcept {
    const HRESULT hr = EnsureTypeInfo(lcid);
    if (FAILED(hr)) return hr;
    return m_pInfo.load(std::memory_order_acquire)->GetIDsOfNames(names, count, dispIds);
}

HRESULT CComTypeInfoHolder::Invoke(IDispatch* self, DISPID member, REFIID, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) noexcept {
    const HRESULT hr = EnsureTypeInfo(lcid);
    if (FAILED(hr)) return hr;
    return m_pInfo.load(std::memory_order_acquire)->Invoke(self, member, flags, params, result, excepInfo, argErr);
}
