// The exports, the cached class factory and the module's lock count.
#include <vector>

#include "server_dll.h"

namespace {

using ModuleTest = ServerTest;

// Nothing has been asked of the DLL yet, so this fixes the starting point: the later S_OK answers
// mean that a test has given back what it took.
TEST_F(ModuleTest, UnloadableRightAfterLoading) { EXPECT_EQ(S_OK, server.CanUnloadNow()); }

TEST_F(ModuleTest, FactoryIsCreatedOnceAndShared) {
    ComPtr<IClassFactory> first = server.Factory();
    ComPtr<IClassFactory> second = server.Factory();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), second.Get());

    ComPtr<IUnknown> unknown;
    ASSERT_EQ(S_OK, server.GetClassObject(CLSID_PlaylistShell, IID_IUnknown,
                                          reinterpret_cast<void**>(unknown.GetAddressOf())));
    ComPtr<IUnknown> factoryIdentity;
    // COM promises a stable identity only for the pointer that a query for IUnknown returns, so
    // the factory is first asked for it and then compared with the one GetClassObject gave.
    ASSERT_EQ(S_OK, first.As(&factoryIdentity));
    EXPECT_EQ(factoryIdentity.Get(), unknown.Get());
}

TEST_F(ModuleTest, OutsideFactoryReferencesHoldTheModule) {
    ComPtr<IClassFactory> first = server.Factory();
    EXPECT_EQ(S_FALSE, server.CanUnloadNow());
    ComPtr<IClassFactory> second = server.Factory();
    EXPECT_EQ(S_FALSE, server.CanUnloadNow());
    first.Reset();
    EXPECT_EQ(S_FALSE, server.CanUnloadNow());
    // The raw pointer holds no reference and is only compared below, never called through, so it
    // does not disturb the count.
    IClassFactory* const cached = second.Get();
    second.Reset();
    EXPECT_EQ(S_OK, server.CanUnloadNow());

    // The map's own reference keeps the factory alive without holding the
    // module: the next caller gets the same object.
    ComPtr<IClassFactory> again = server.Factory();
    EXPECT_EQ(cached, again.Get());
    EXPECT_EQ(S_FALSE, server.CanUnloadNow());
    again.Reset();
    EXPECT_EQ(S_OK, server.CanUnloadNow());
}

TEST_F(ModuleTest, UnknownClassIsNotAvailable) {
    GUID nearMiss = CLSID_PlaylistShell;
    // One flipped bit in the last byte gives an identifier that a comparison of fewer than all 16
    // bytes would take for the real class.
    nearMiss.Data4[7] ^= 1;
    // The interface and library identifiers belong to this server too, but neither names a class,
    // so they must fail just as GUID_NULL does.
    for (const GUID& clsid : {GUID_NULL, nearMiss, IID_IPlaylistShell, LIBID_ZEMBROVASTLib}) {
        for (const IID& iid : {IID_IClassFactory, IID_IUnknown}) {
            // Starting from a marker instead of null shows that the refused call itself cleared
            // the pointer.
            void* out = Sentinel<void>();
            EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, server.GetClassObject(clsid, iid, &out));
            EXPECT_EQ(nullptr, out);
        }
    }
    EXPECT_EQ(S_OK, server.CanUnloadNow());
}

TEST_F(ModuleTest, NullOutPointerIsRefused) {
    // Class and interface are both valid here, which leaves the null pointer as the only reason to
    // refuse.
    EXPECT_EQ(E_POINTER, server.GetClassObject(CLSID_PlaylistShell, IID_IClassFactory, nullptr));
    EXPECT_EQ(S_OK, server.CanUnloadNow());
}

TEST_F(ModuleTest, FactoryAnswersOnlyItsOwnInterfaces) {
    for (const IID& iid : {IID_IPersistFile, IID_IQueryInfo, IID_IPlaylistShell, IID_IDispatch, IID_IPersist,
                           IID_IClassFactory2}) {
        void* out = Sentinel<void>();
        EXPECT_EQ(E_NOINTERFACE, server.GetClassObject(CLSID_PlaylistShell, iid, &out));
        EXPECT_EQ(nullptr, out);
        // Checked on each pass, so that a reference left behind by one refused interface is not
        // blamed on another.
        EXPECT_EQ(S_OK, server.CanUnloadNow());
    }
    // The refused requests still created and cached the one factory.
    ComPtr<IClassFactory> factory = server.Factory();
    ComPtr<IClassFactory> again = server.Factory();
    EXPECT_EQ(factory.Get(), again.Get());

    void* out = Sentinel<void>();
    // The same rule through the factory's own QueryInterface, this time while a caller holds the
    // factory.
    EXPECT_EQ(E_NOINTERFACE, factory->QueryInterface(IID_IPersist, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_POINTER, factory->QueryInterface(IID_IClassFactory, nullptr));
}

// LockServer counts: two locks need two unlocks. The count goes 2, 1, 0, and only at 0 may the
// module unload. An outside factory reference holds the module as well, so the factory is dropped
// before each check and fetched again for the next unlock.
TEST_F(ModuleTest, LockServerHoldsTheModuleUntilMatched) {
    ComPtr<IClassFactory> factory = server.Factory();
    ASSERT_EQ(S_OK, factory->LockServer(TRUE));
    ASSERT_EQ(S_OK, factory->LockServer(TRUE));
    factory.Reset();
    EXPECT_EQ(S_FALSE, server.CanUnloadNow());

    factory = server.Factory();
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    factory.Reset();
    EXPECT_EQ(S_FALSE, server.CanUnloadNow());

    factory = server.Factory();
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    factory.Reset();
    EXPECT_EQ(S_OK, server.CanUnloadNow());
}

TEST_F(ModuleTest, LiveObjectsHoldTheModule) {
    ComPtr<IClassFactory> factory = server.Factory();
    std::vector<ComPtr<IQueryInfo>> objects(3);
    for (auto& object : objects) {
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IQueryInfo,
                                                reinterpret_cast<void**>(object.GetAddressOf())));
    }
    // Without this reset the factory reference would hold the module by itself, and the checks
    // below would say nothing about the objects.
    factory.Reset();
    // The check comes before each release, so it sees 3, 2 and then 1 live objects. Only after the
    // last release may the answer change to S_OK.
    for (auto& object : objects) {
        EXPECT_EQ(S_FALSE, server.CanUnloadNow());
        object.Reset();
    }
    EXPECT_EQ(S_OK, server.CanUnloadNow());
}

TEST_F(ModuleTest, ObjectStaysWhileAnyFaceIsHeld) {
    ComPtr<IQueryInfo> tip = server.Create<IQueryInfo>(IID_IQueryInfo);
    ASSERT_TRUE(tip);
    ComPtr<IPersistFile> file;
    ASSERT_EQ(S_OK, tip.As(&file));
    tip.Reset();
    EXPECT_EQ(S_FALSE, server.CanUnloadNow());
    // The path need not exist, as Load takes any name. The call only shows that the object still
    // works after its first interface pointer is gone.
    EXPECT_EQ(S_OK, file->Load(L"C:\\still-alive.m3u", STGM_READ));
    file.Reset();
    EXPECT_EQ(S_OK, server.CanUnloadNow());
}

TEST_F(ModuleTest, CreateInstanceNeedsAnOutPointer) {
    ComPtr<IClassFactory> factory = server.Factory();
    EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IID_IQueryInfo, nullptr));
    CountingOuter outer;
    // An outer object together with IID_IUnknown is the combination that aggregation allows, so
    // again only the null pointer can be at fault.
    EXPECT_EQ(E_POINTER, factory->CreateInstance(&outer, IID_IUnknown, nullptr));
    factory.Reset();
    EXPECT_EQ(S_OK, server.CanUnloadNow());
}

// A refused interface destroys the new object again, so nothing stays locked.
TEST_F(ModuleTest, CreateInstanceForAnInterfaceOutsideTheMapLeavesNothing) {
    ComPtr<IClassFactory> factory = server.Factory();
    for (const IID& iid : {IID_IPersist, IID_IClassFactory, IID_IPersistStream, IID_IShellExtInit}) {
        void* out = Sentinel<void>();
        EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, iid, &out));
        EXPECT_EQ(nullptr, out);
    }
    factory.Reset();
    EXPECT_EQ(S_OK, server.CanUnloadNow());
}

TEST_F(ModuleTest, ObjectsCanBeCreatedForEveryInterfaceOfTheMap) {
    ComPtr<IClassFactory> factory = server.Factory();
    for (const IID& iid : {IID_IUnknown, IID_IPlaylistShell, IID_IQueryInfo, IID_IPersistFile, IID_IDispatch}) {
        // A ComPtr to IUnknown can own any of these interfaces, since each begins with the
        // IUnknown methods. It releases its object at the end of the pass, so only the factory is
        // left to reset.
        ComPtr<IUnknown> object;
        EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(object.GetAddressOf())));
        EXPECT_TRUE(object);
    }
    factory.Reset();
    EXPECT_EQ(S_OK, server.CanUnloadNow());
}

// Unloading terminates the module; a second load starts afresh.
TEST_F(ModuleTest, ReloadStartsAfresh) {
    {
        // The inner block releases the factory before Unload; a ComPtr that outlived the DLL would
        // call Release in code no longer mapped.
        ComPtr<IClassFactory> factory = server.Factory();
        ASSERT_EQ(S_OK, factory->LockServer(TRUE));
        ASSERT_EQ(S_OK, factory->LockServer(FALSE));
    }
    ASSERT_EQ(S_OK, server.CanUnloadNow());
    server.Unload();
    ASSERT_TRUE(server.Load());
    EXPECT_EQ(S_OK, server.CanUnloadNow());
    ComPtr<IQueryInfo> tip = server.Create<IQueryInfo>(IID_IQueryInfo);
    EXPECT_TRUE(tip);
    EXPECT_EQ(S_FALSE, server.CanUnloadNow());
}

}  // namespace
