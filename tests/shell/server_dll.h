// The server as the COM run time sees it: the DLL loaded by path and reached
// only through its exports and the interfaces they hand out.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Zembrovast.h"
#include "dll_path.h"  // ZEMBROVAST_DLL_PATH, written by the build

using Microsoft::WRL::ComPtr;

// The SDK declares IQueryInfo without the identifier __uuidof needs.
__CRT_UUID_DECL(IQueryInfo, 0x00021500, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)

class ServerDll {
public:
    ServerDll() = default;
    ServerDll(const ServerDll&) = delete;
    ServerDll& operator=(const ServerDll&) = delete;
    ~ServerDll() { Unload(); }

    // False when the DLL or one of its exports is missing.
    bool Load() {
        Unload();
        module_ = LoadLibraryW(ZEMBROVAST_DLL_PATH);
        if (module_ == nullptr) return false;
        canUnloadNow_ = Export<CanUnloadNowFunc>("DllCanUnloadNow");
        getClassObject_ = Export<GetClassObjectFunc>("DllGetClassObject");
        return canUnloadNow_ != nullptr && getClassObject_ != nullptr;
    }

    void Unload() {
        if (module_ != nullptr) FreeLibrary(module_);
        module_ = nullptr;
        canUnloadNow_ = nullptr;
        getClassObject_ = nullptr;
    }

    HMODULE module() const { return module_; }

    HRESULT CanUnloadNow() const { return canUnloadNow_(); }
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** ppv) const { return getClassObject_(clsid, iid, ppv); }

    ComPtr<IClassFactory> Factory() const {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(S_OK, GetClassObject(CLSID_PlaylistShell, IID_IClassFactory,
                                       reinterpret_cast<void**>(factory.GetAddressOf())));
        return factory;
    }

    // A new stand-alone object, asked for I; null (with a failure) if that
    // did not work.
    template <class I>
    ComPtr<I> Create(REFIID iid) const {
        ComPtr<I> object;
        ComPtr<IClassFactory> factory = Factory();
        if (factory) {
            EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(object.GetAddressOf())));
        }
        return object;
    }

private:
    template <class Func>
    Func Export(const char* name) const {
        return reinterpret_cast<Func>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

    using CanUnloadNowFunc = HRESULT(STDAPICALLTYPE*)();
    using GetClassObjectFunc = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

    HMODULE module_ = nullptr;
    CanUnloadNowFunc canUnloadNow_ = nullptr;
    GetClassObjectFunc getClassObject_ = nullptr;
};

// Each test gets the DLL freshly loaded: nothing cached, lock count 0.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Load()) << "cannot load " << std::filesystem::path(ZEMBROVAST_DLL_PATH); }

    ServerDll server;
};

// Beside the fresh DLL, a new object of it, asked for IPlaylistShell: the
// face that carries IDispatch and the object's identity.
class ShellObjectTest : public ServerTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ServerTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(CreateShell());
    }

    // The DLL loaded afresh and a new object from it, so that nothing the
    // module caches is there yet.
    void Reload() {
        shell.Reset();
        server.Unload();
        ASSERT_TRUE(server.Load());
        ASSERT_NO_FATAL_FAILURE(CreateShell());
    }

    ComPtr<IPlaylistShell> shell;

private:
    void CreateShell() {
        ASSERT_NO_FATAL_FAILURE(shell = server.Create<IPlaylistShell>(IID_IPlaylistShell));
        ASSERT_TRUE(shell);
    }
};

// An outer object of the test's own for aggregation: it counts what the
// inner object's faces forward to it and hands queries it does not answer
// itself to the inner object, as a real aggregate does. It lives on the
// test's stack, so its count never deletes it.
class CountingOuter : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
        ++queries;
        if (ppv == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (inner != nullptr) return inner->QueryInterface(iid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        ++addRefs;
        return static_cast<ULONG>(++refs);
    }
    ULONG STDMETHODCALLTYPE Release() override {
        ++releases;
        return static_cast<ULONG>(--refs);
    }

    IUnknown* inner = nullptr;  // the aggregate's own IUnknown; not counted here
    LONG refs = 1;
    int addRefs = 0;
    int releases = 0;
    int queries = 0;
};

// A pointer value no interface method should leave in an out parameter.
template <class T>
T* Sentinel() {
    return reinterpret_cast<T*>(static_cast<UINT_PTR>(0xBAD0BAD0));
}
