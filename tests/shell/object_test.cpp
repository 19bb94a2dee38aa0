// The infotip object's interfaces, identity and aggregation, as a client
// of the DLL sees them.
#include <cstring>

#include "server_dll.h"

namespace {

// Both lists drive the loops below: on a stand-alone object every interface here must be reachable
// from every other, and each one in the second list must be refused by every face. With an outer
// object the factory refuses both lists alike, since IUnknown, left out here, is the one interface
// it grants then.
const IID* const MapInterfaces[] = {&IID_IPlaylistShell, &IID_IQueryInfo, &IID_IPersistFile, &IID_IDispatch};
const IID* const ForeignInterfaces[] = {&IID_IPersist, &IID_IClassFactory, &IID_IPersistStream, &IID_IShellExtInit,
                                        &IID_IMarshal};

// The pointer is kept as the interface asked for returned it, only typed as IUnknown, so comparing
// two results compares the faces themselves, not the object's identity. The reference that the
// query added passes to the ComPtr.
ComPtr<IUnknown> Query(IUnknown* object, REFIID iid) {
    ComPtr<IUnknown> face;
    EXPECT_EQ(S_OK, object->QueryInterface(iid, reinterpret_cast<void**>(face.GetAddressOf())));
    return face;
}

class ObjectTest : public ShellObjectTest {
protected:
    // A failed ASSERT leaves only the function it stands in, so the base's failure has to be
    // checked here before shell is used. The two queries add the references that the counting test
    // relies on.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShellObjectTest::SetUp());
        ASSERT_EQ(S_OK, shell.As(&file));
        ASSERT_EQ(S_OK, shell.As(&tip));
    }

    ComPtr<IPersistFile> file;
    ComPtr<IQueryInfo> tip;
};

TEST_F(ObjectTest, EveryFaceYieldsTheSameIdentity) {
    for (const IID* from : MapInterfaces) {
        ComPtr<IUnknown> face = Query(shell.Get(), *from);
        ASSERT_TRUE(face);
        // IUnknown is the first face of the map, the IPlaylistShell one.
        EXPECT_EQ(static_cast<IUnknown*>(shell.Get()), Query(face.Get(), IID_IUnknown).Get());
        // COM promises a stable pointer for IUnknown only. This asks for more: all 4 x 4 = 16
        // pairs must give the same face pointer as asking shell directly.
        for (const IID* to : MapInterfaces) {
            ComPtr<IUnknown> other = Query(face.Get(), *to);
            EXPECT_EQ(Query(shell.Get(), *to).Get(), other.Get());
        }
    }
    EXPECT_EQ(static_cast<IUnknown*>(shell.Get()), Query(shell.Get(), IID_IDispatch).Get());
    EXPECT_NE(static_cast<void*>(file.Get()), static_cast<void*>(tip.Get()));
    EXPECT_NE(static_cast<void*>(file.Get()), static_cast<void*>(shell.Get()));
}

// IPersistFile derives from IPersist, yet IPersist is not in the map.
TEST_F(ObjectTest, InterfacesOutsideTheMapAreRefusedByEveryFace) {
    for (IUnknown* face : {static_cast<IUnknown*>(shell.Get()), static_cast<IUnknown*>(file.Get()),
                           static_cast<IUnknown*>(tip.Get())}) {
        for (const IID* iid : ForeignInterfaces) {
            // Starts from a marker instead of null, so that null afterwards shows the refused
            // query wrote it.
            void* out = Sentinel<void>();
            EXPECT_EQ(E_NOINTERFACE, face->QueryInterface(*iid, &out));
            EXPECT_EQ(nullptr, out);
        }
        EXPECT_EQ(E_POINTER, face->QueryInterface(IID_IQueryInfo, nullptr));
    }
}

TEST_F(ObjectTest, QueriesCountReferences) {
    // Held here: shell, file and tip; the faces share one count.
    EXPECT_EQ(4u, shell->AddRef());
    // The fixture's three references and the one just added make 4; giving that one back through
    // another face leaves 3. One more ComPtr in the fixture would shift these numbers.
    EXPECT_EQ(3u, tip->Release());
    IUnknown* unknown = nullptr;
    ASSERT_EQ(S_OK, file->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    EXPECT_EQ(3u, unknown->Release());
}

TEST_F(ObjectTest, PersistFileDoesNothingButLoad) {
    CLSID clsid = CLSID_PlaylistShell;
    EXPECT_EQ(E_NOTIMPL, file->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_PlaylistShell, clsid));
    EXPECT_EQ(E_NOTIMPL, file->IsDirty());
    EXPECT_EQ(E_NOTIMPL, file->Save(L"C:\\copy.m3u", TRUE));
    EXPECT_EQ(E_NOTIMPL, file->Save(nullptr, FALSE));
    EXPECT_EQ(E_NOTIMPL, file->SaveCompleted(L"C:\\copy.m3u"));
    // Unlike a refused query, this call leaves the out pointer as it was.
    LPOLESTR current = Sentinel<OLECHAR>();
    EXPECT_EQ(E_NOTIMPL, file->GetCurFile(&current));
    EXPECT_EQ(Sentinel<OLECHAR>(), current);
}

// Success from Load says nothing about the file: a missing path, an empty name and null all pass.
TEST_F(ObjectTest, LoadAcceptsAnyNameAndMode) {
    for (DWORD mode : {DWORD{STGM_READ}, DWORD{0}, DWORD{STGM_READWRITE | STGM_SHARE_EXCLUSIVE}, DWORD{0xFFFFFFFF}}) {
        EXPECT_EQ(S_OK, file->Load(L"Z:\\no\\such\\dir\\list.m3u", mode));
        EXPECT_EQ(S_OK, file->Load(L"", mode));
        EXPECT_EQ(S_OK, file->Load(nullptr, mode));
    }
}

TEST_F(ObjectTest, GetInfoFlagsStoresZero) {
    // All bits are set beforehand, so the zero must come from the call, although it reports
    // failure.
    DWORD flags = 0xFFFFFFFF;
    EXPECT_EQ(E_NOTIMPL, tip->GetInfoFlags(&flags));
    EXPECT_EQ(0u, flags);
    EXPECT_EQ(E_POINTER, tip->GetInfoFlags(nullptr));
}

TEST_F(ObjectTest, GetInfoTipNeedsAnOutPointer) {
    // Loaded first, so that the error can't be put down to a missing file name.
    EXPECT_EQ(S_OK, file->Load(L"C:\\list.m3u", STGM_READ));
    EXPECT_EQ(E_POINTER, tip->GetInfoTip(0, nullptr));
}

// Built on the plain server fixture, without a ready-made object, because these tests end by
// expecting that the DLL can unload.
class AggregationTest : public ServerTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ServerTest::SetUp());
        factory = server.Factory();
        ASSERT_TRUE(factory);
    }

    ComPtr<IClassFactory> factory;
    CountingOuter outer;
};

TEST_F(AggregationTest, OuterObjectControlsTheFaces) {
    IUnknown* inner = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)));
    ASSERT_NE(nullptr, inner);
    EXPECT_NE(static_cast<IUnknown*>(&outer), inner);
    // Queries on a face reach the outer object, which passes them on to inner, so this must be set
    // before the first such query.
    outer.inner = inner;
    // Creating the aggregate neither holds nor queries the outer object.
    EXPECT_EQ(0, outer.addRefs);
    EXPECT_EQ(0, outer.queries);

    // The aggregate's own IUnknown answers IUnknown itself, counting for itself.
    IUnknown* self = nullptr;
    ASSERT_EQ(S_OK, inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self)));
    EXPECT_EQ(inner, self);
    EXPECT_EQ(1u, self->Release());
    EXPECT_EQ(0, outer.addRefs);

    // A face from the inner IUnknown is counted on the outer object.
    IQueryInfo* tip = nullptr;
    ASSERT_EQ(S_OK, inner->QueryInterface(IID_IQueryInfo, reinterpret_cast<void**>(&tip)));
    EXPECT_EQ(1, outer.addRefs);
    tip->AddRef();
    EXPECT_EQ(2, outer.addRefs);
    tip->Release();
    EXPECT_EQ(1, outer.releases);

    // Queries on a face go to the outer object: the aggregate's identity is the outer one.
    IUnknown* identity = nullptr;
    ASSERT_EQ(S_OK, tip->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), identity);
    identity->Release();
    EXPECT_EQ(1, outer.queries);

    IPersistFile* file = nullptr;
    ASSERT_EQ(S_OK, tip->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)));
    EXPECT_EQ(2, outer.queries);
    void* none = Sentinel<void>();
    EXPECT_EQ(E_NOINTERFACE, inner->QueryInterface(IID_IPersist, &none));
    EXPECT_EQ(nullptr, none);

    // The faces work as the stand-alone ones do.
    EXPECT_EQ(S_OK, file->Load(nullptr, STGM_READ));
    DWORD flags = 7;
    EXPECT_EQ(E_NOTIMPL, tip->GetInfoFlags(&flags));
    EXPECT_EQ(0u, flags);

    // Four references were counted on the outer object: tip, its extra AddRef, identity and file.
    // These two releases bring the other side to four as well. Faces go before inner, as their
    // references don't keep the aggregate alive.
    file->Release();
    tip->Release();
    EXPECT_EQ(outer.addRefs, outer.releases);
    EXPECT_EQ(1, outer.refs);

    // With the factory gone, the aggregate alone accounts for S_FALSE.
    factory.Reset();
    EXPECT_EQ(S_FALSE, server.CanUnloadNow());
    EXPECT_EQ(0u, inner->Release());
    // The release above destroyed the aggregate, so the outer object must not keep pointing to it.
    outer.inner = nullptr;
    EXPECT_EQ(S_OK, server.CanUnloadNow());
    EXPECT_EQ(1, outer.refs);
}

// An outer object needs the aggregate's own IUnknown to control its lifetime; any other face would
// hand its calls straight back to the outer object.
TEST_F(AggregationTest, OnlyIUnknownCanBeAskedForWithAnOuterObject) {
    for (const IID* iid : MapInterfaces) {
        void* out = Sentinel<void>();
        EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, *iid, &out));
        EXPECT_EQ(nullptr, out);
    }
    for (const IID* iid : ForeignInterfaces) {
        void* out = Sentinel<void>();
        EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, *iid, &out));
        EXPECT_EQ(nullptr, out);
    }
    EXPECT_EQ(0, outer.addRefs);
    EXPECT_EQ(0, outer.queries);
    // Once the factory is released, S_OK shows that the refused creations left no object behind.
    factory.Reset();
    EXPECT_EQ(S_OK, server.CanUnloadNow());
}

TEST_F(AggregationTest, DispatchFaceIsAggregatedToo) {
    IUnknown* inner = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)));
    outer.inner = inner;
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(S_OK, inner->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
    IPlaylistShell* shell = nullptr;
    ASSERT_EQ(S_OK, inner->QueryInterface(IID_IPlaylistShell, reinterpret_cast<void**>(&shell)));
    // IPlaylistShell derives from IDispatch, so both queries give one pointer, yet each adds its
    // own reference to the outer object, hence the 2 below.
    EXPECT_EQ(static_cast<IDispatch*>(shell), dispatch);
    UINT count = 0;
    EXPECT_EQ(S_OK, dispatch->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(2, outer.addRefs);
    shell->Release();
    dispatch->Release();
    EXPECT_EQ(outer.addRefs, outer.releases);
    inner->Release();
    factory.Reset();
    EXPECT_EQ(S_OK, server.CanUnloadNow());
}

}  // namespace
