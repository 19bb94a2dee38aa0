// The small COM server kit behind the infotip server: the module with its
// object map and lock count, the cached class factory, the object wrappers
// (stand-alone, aggregated, cached), QueryInterface from a static table, and
// IDispatch answered from the registered type library.
//
// Threading: an object's count is plain where the object is apartment-bound
// (CComSingleThreadModel) and interlocked where any thread may hold it
// (CComMultiThreadModel, for classes registered as Both); the module's lock
// count, the cached factory's count, the factory cache and the type
// information are shared by every thread and change atomically.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <shlwapi.h>

#include <atomic>
#include <new>

#include "shell/owners.h"

// QITABENTMULTI2 with its offset cast to QITAB's own type: the SDK macro gives
// a DWORD, which clang rejects as narrowing in mingw's int field.
#define COM_KIT_QITAB_ENTRY(Cthis, riid, Ifoo) \
    { &riid, static_cast<decltype(QITAB::dwOffset)>(OFFSETOFCLASS(Ifoo, Cthis)) }

// Runs a registry script resource of the module in register or unregister
// mode. Defined by the registrar.
HRESULT RunRegistryScript(HMODULE module, UINT resourceId, bool registerMode);

// Makes an object (or a class factory) and asks it for riid. For an object,
// outer is the controlling IUnknown of an aggregate, or null.
using CreatorFunc = HRESULT(WINAPI*)(void* outer, REFIID riid, void** ppv);
// Makes a class factory bound to the instance creator and asks it for riid.
using FactoryCreatorFunc = HRESULT(WINAPI*)(CreatorFunc instanceCreator, REFIID riid, void** ppv);

struct CategoryMapEntry {
    int type;
    const GUID* catid;  // a component category
};

// One creatable class. The table ends with an entry whose pclsid is null.
struct ObjectMapEntry {
    const CLSID* pclsid;
    HRESULT(WINAPI* pfnUpdateRegistry)(BOOL bRegister);
    FactoryCreatorFunc pfnGetClassObject;
    CreatorFunc pfnCreateInstance;
    // The map's own reference to the class factory; tested outside the map
    // lock and set inside it, so it is read and written atomically.
    std::atomic<IUnknown*> pCF;
    const wchar_t*(WINAPI* pfnGetObjectDescription)();
    const CategoryMapEntry*(WINAPI* pfnGetCategoryMap)();
    void(WINAPI* pfnObjectMain)(bool starting);
};

using TermFunc = void(WINAPI*)(DWORD_PTR data);

class CComModule {
public:
    CComModule() noexcept;
    ~CComModule();
    CComModule(const CComModule&) = delete;
    CComModule& operator=(const CComModule&) = delete;

    HRESULT Init(ObjectMapEntry* objectMap, HINSTANCE instance, const GUID* libid) noexcept;
    // Releases the cached factories, then runs the termination callbacks.
    // A second call does nothing.
    void Term() noexcept;

    LONG Lock() noexcept { return ++m_lockCount; }
    LONG Unlock() noexcept { return --m_lockCount; }
    LONG GetLockCount() const noexcept { return m_lockCount.load(); }

    // The class factory of rclsid, created on first demand and kept cached.
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) noexcept;

    // Callbacks run by Term, last added first.
    HRESULT AddTermFunc(TermFunc func, DWORD_PTR data) noexcept;

    HRESULT UpdateRegistryFromResource(UINT resourceId, BOOL bRegister) noexcept;

    ObjectMapEntry* GetObjectMap() const noexcept { return m_pObjMap; }
    HINSTANCE GetModuleInstance() const noexcept { return m_hInst; }

    // Guards one-time loading of static data (type information) and the
    // termination list; deleted by Term.
    CriticalSection m_csStaticData;

private:
    struct TermNode {
        TermFunc func;
        DWORD_PTR data;
        TermNode* next;
    };

    std::atomic<LONG> m_lockCount{0};
    ObjectMapEntry* m_pObjMap = nullptr;
    const GUID* m_pLibid = nullptr;
    HINSTANCE m_hInst;  // the image that holds the code, the script and the type library
    CriticalSection m_csObjMap;  // guards the creation of class factories
    TermNode* m_termFuncs = nullptr;
    bool m_terminated = false;
};

// The one module object of the DLL.
extern CComModule g_module;

// QueryInterface over a class's static interface table: IUnknown gives the
// first entry's face.
template <class T>
HRESULT InternalQueryInterface(T* self, REFIID riid, void** ppv) noexcept {
    return QISearch(self, T::GetInterfaceMap(), riid, ppv);
}

class CComSingleThreadModel {
public:
    static LONG Increment(LONG* p) noexcept { return ++*p; }
    static LONG Decrement(LONG* p) noexcept { return --*p; }
};

class CComMultiThreadModel {
public:
    static LONG Increment(LONG* p) noexcept { return InterlockedIncrement(p); }
    static LONG Decrement(LONG* p) noexcept { return InterlockedDecrement(p); }
};

// Reference count of a stand-alone object, or the controlling IUnknown of
// an aggregated one.
template <class ThreadModel>
class CComObjectRootEx {
public:
    using ObjectThreadModel = ThreadModel;

    LONG InternalAddRef() noexcept { return ThreadModel::Increment(&m_dwRef); }
    LONG InternalRelease() noexcept { return ThreadModel::Decrement(&m_dwRef); }

    ULONG OuterAddRef() noexcept { return m_pOuterUnknown->AddRef(); }
    ULONG OuterRelease() noexcept { return m_pOuterUnknown->Release(); }
    HRESULT OuterQueryInterface(REFIID riid, void** ppv) noexcept { return m_pOuterUnknown->QueryInterface(riid, ppv); }

    static void WINAPI ObjectMain(bool) noexcept {}

protected:
    LONG m_dwRef = 0;
    IUnknown* m_pOuterUnknown = nullptr;
};

// Stand-alone object: its own count; holds the module while it lives.
template <class Base>
class CComObject : public Base {
public:
    explicit CComObject(void* = nullptr) noexcept { g_module.Lock(); }
    ~CComObject() override { g_module.Unlock(); }

    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(this->InternalAddRef()); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG count = this->InternalRelease();
        if (count == 0) delete this;
        return static_cast<ULONG>(count);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        return InternalQueryInterface<Base>(this, riid, ppv);
    }
};

// The class inside an aggregate: its faces pass IUnknown to the outer object.
template <class Base>
class CComContainedObject : public Base {
public:
    explicit CComContainedObject(void* outer) noexcept { this->m_pOuterUnknown = static_cast<IUnknown*>(outer); }

    ULONG STDMETHODCALLTYPE AddRef() override { return this->OuterAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return this->OuterRelease(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        return this->OuterQueryInterface(riid, ppv);
    }
};

// The aggregate's own IUnknown, held by the outer object: answers IUnknown
// itself and everything else from the class's table. Holds the module while
// it lives.
template <class Contained>
class CComAggObject : public IUnknown {
public:
    explicit CComAggObject(void* outer) noexcept : m_contained(outer) { g_module.Lock(); }
    virtual ~CComAggObject() { g_module.Unlock(); }
    CComAggObject(const CComAggObject&) = delete;
    CComAggObject& operator=(const CComAggObject&) = delete;

    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_dwRef); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG count = --m_dwRef;
        if (count == 0) delete this;
        return static_cast<ULONG>(count);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return InternalQueryInterface<Contained>(&m_contained, riid, ppv);
    }

private:
    LONG m_dwRef = 0;
    CComContainedObject<Contained> m_contained;
};

// The class factory as the object map keeps it: the map's own reference
// never holds the module; every reference beyond it does. Shared by all
// threads, so its count is interlocked.
template <class Base>
class CComObjectCached : public Base {
public:
    explicit CComObjectCached(void* = nullptr) noexcept {}
    virtual ~CComObjectCached() = default;

    ULONG STDMETHODCALLTYPE AddRef() override {
        const LONG count = ++m_count;
        if (count == 2) g_module.Lock();
        return static_cast<ULONG>(count);
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG count = --m_count;
        if (count == 0)
            delete this;
        else if (count == 1)
            g_module.Unlock();
        return static_cast<ULONG>(count);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        return InternalQueryInterface<Base>(this, riid, ppv);
    }

private:
    std::atomic<LONG> m_count{0};
};

// Allocates T and asks it for riid; the object is destroyed again when the
// query fails, so a failed creation leaves nothing locked.
template <class T>
class CComCreator {
public:
    static HRESULT WINAPI CreateInstance(void* outer, REFIID riid, void** ppv) noexcept {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        T* object = new (std::nothrow) T(outer);
        if (object == nullptr) return E_OUTOFMEMORY;
        const HRESULT hr = object->QueryInterface(riid, ppv);
        if (FAILED(hr)) delete object;
        return hr;
    }
};

// Stand-alone only: an aggregate's own count is apartment-bound, which a
// free-threaded object cannot lend.
template <class T>
class CComNoAggregationCreator {
public:
    static HRESULT WINAPI CreateInstance(void* outer, REFIID riid, void** ppv) noexcept {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        return CComCreator<CComObject<T>>::CreateInstance(nullptr, riid, ppv);
    }
};

// Stand-alone without an outer object, aggregated with one.
template <class T>
class CComAggregatableCreator {
public:
    static HRESULT WINAPI CreateInstance(void* outer, REFIID riid, void** ppv) noexcept {
        return outer == nullptr ? CComCreator<CComObject<T>>::CreateInstance(nullptr, riid, ppv)
                                : CComCreator<CComAggObject<T>>::CreateInstance(outer, riid, ppv);
    }
};

class CComClassFactory : public IClassFactory {
public:
    virtual ~CComClassFactory() = default;

    void SetCreator(CreatorFunc creator) noexcept { m_pfnCreateInstance = creator; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

    static const QITAB* GetInterfaceMap() noexcept;

private:
    CreatorFunc m_pfnCreateInstance = nullptr;
};

// Makes the cached class factory for one class.
class CComClassFactoryCreator {
public:
    static HRESULT WINAPI CreateInstance(CreatorFunc instanceCreator, REFIID riid, void** ppv) noexcept;
};

// What the object map needs of a creatable class.
template <class T, const CLSID* pclsid>
class CComCoClass {
public:
    using CreatorClass = CComAggregatableCreator<T>;
    using ClassFactoryCreatorClass = CComClassFactoryCreator;

    static const CLSID& WINAPI GetObjectCLSID() noexcept { return *pclsid; }
    static const wchar_t* WINAPI GetObjectDescription() noexcept { return nullptr; }
    static const CategoryMapEntry* WINAPI GetCategoryMap() noexcept { return nullptr; }
};

// The type information of one interface, loaded from the registered type
// library on first use and kept until the module terminates.
class CComTypeInfoHolder {
public:
    // The type library declares lcid(0x409) and so is registered under it.
    static constexpr LCID DefaultLibraryLcid = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);

    constexpr CComTypeInfoHolder(const GUID* iid, const GUID* libid, WORD major, WORD minor,
                                 LCID libraryLcid = DefaultLibraryLcid) noexcept
        : m_pguid(iid), m_plibid(libid), m_wMajor(major), m_wMinor(minor), m_libraryLcid(libraryLcid) {}

    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** ppTInfo) noexcept;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* dispIds) noexcept;
    HRESULT Invoke(IDispatch* self, DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) noexcept;

private:
    HRESULT EnsureTypeInfo(LCID lcid) noexcept;
    HRESULT LoadTypeInfo(LCID lcid, ITypeInfo** ppInfo) const noexcept;
    static void WINAPI Cleanup(DWORD_PTR holder) noexcept;

    const GUID* m_pguid;
    const GUID* m_plibid;
    WORD m_wMajor;
    WORD m_wMinor;
    // The locale the library is registered under, tried when the caller's
    // locale does not find it.
    LCID m_libraryLcid;
    std::atomic<ITypeInfo*> m_pInfo{nullptr};
};

// IDispatch of a dual interface, answered from its type information.
template <class T, const IID* piid, const GUID* plibid, WORD major = 1, WORD minor = 0,
          class TypeInfoHolder = CComTypeInfoHolder>
class IDispatchImpl : public T {
public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
        if (pctinfo == nullptr) return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** ppTInfo) override {
        return typeInfo.GetTypeInfo(index, lcid, ppTInfo);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                            DISPID* dispIds) override {
        return typeInfo.GetIDsOfNames(riid, names, count, lcid, dispIds);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) override {
        return typeInfo.Invoke(static_cast<IDispatch*>(this), member, riid, lcid, flags, params, result, excepInfo,
                               argErr);
    }

protected:
    static TypeInfoHolder typeInfo;
};

template <class T, const IID* piid, const GUID* plibid, WORD major, WORD minor, class TypeInfoHolder>
TypeInfoHolder IDispatchImpl<T, piid, plibid, major, minor, TypeInfoHolder>::typeInfo{piid, plibid, major, minor};
