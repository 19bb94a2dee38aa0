// IDispatch with the type library registered: this suite registers a type
// library built from the server's interface definition in a Wine prefix of
// its own, as registration would.
#include "server_dll.h"

#include <oleauto.h>

#include <vector>

#include "tests/support/race.h"
#include "typelib_path.h"  // ZEMBROVAST_TEST_TLB_PATH, written by the build

namespace {

constexpr LCID English = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);
constexpr LCID Russian = MAKELCID(MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT), SORT_DEFAULT);

class TypeLibTest : public ShellObjectTest {
protected:
    static void SetUpTestSuite() {
        ITypeLib* library = nullptr;
        ASSERT_EQ(S_OK, LoadTypeLibEx(ZEMBROVAST_TEST_TLB_PATH, REGKIND_NONE, &library));
        std::wstring path = ZEMBROVAST_TEST_TLB_PATH;
        ASSERT_EQ(S_OK, RegisterTypeLib(library, path.data(), nullptr));
        library->Release();
    }

    static GUID TypeGuid(ITypeInfo* info) {
        TYPEATTR* attributes = nullptr;
        EXPECT_EQ(S_OK, info->GetTypeAttr(&attributes));
        if (attributes == nullptr) return GUID_NULL;
        const GUID guid = attributes->guid;
        info->ReleaseTypeAttr(attributes);
        return guid;
    }
};

// The library is registered under its own locale 0x409; callers ask with
// whatever locale they have and must still find it.
TEST_F(TypeLibTest, TypeInfoOfTheInterfaceForAnyCallerLocale) {
    for (LCID lcid : {English, LCID{LOCALE_NEUTRAL}, LCID{LOCALE_USER_DEFAULT}, LCID{LOCALE_SYSTEM_DEFAULT}, Russian}) {
        SCOPED_TRACE(lcid);
        // A fresh load, so that this locale is the one the type info is first loaded with.
        ASSERT_NO_FATAL_FAILURE(Reload());

        ComPtr<ITypeInfo> info;
        ASSERT_EQ(S_OK, shell->GetTypeInfo(0, lcid, info.GetAddressOf()));
        ASSERT_TRUE(info);
        EXPECT_TRUE(IsEqualGUID(IID_IPlaylistShell, TypeGuid(info.Get())));

        // Loaded once: later requests, whatever their locale, get the same one.
        ComPtr<ITypeInfo> again;
        ASSERT_EQ(S_OK, shell->GetTypeInfo(0, English, again.GetAddressOf()));
        EXPECT_EQ(info.Get(), again.Get());
    }
}

TEST_F(TypeLibTest, TypeInfoDoesNotHoldTheModule) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(S_OK, shell->GetTypeInfo(0, English, info.GetAddressOf()));
    shell.Reset();
    // The type info is the module's, not the object's: it does not hold the module.
    EXPECT_EQ(S_OK, server.CanUnloadNow());
    EXPECT_TRUE(IsEqualGUID(IID_IPlaylistShell, TypeGuid(info.Get())));
}

TEST_F(TypeLibTest, NamesAndCallsAreAnsweredByTheTypeInfo) {
    OLECHAR unknownName[] = L"NoSuchMember";
    LPOLESTR names[] = {unknownName};
    DISPID id = 12345;
    EXPECT_EQ(DISP_E_UNKNOWNNAME, shell->GetIDsOfNames(IID_NULL, names, 1, English, &id));
    EXPECT_EQ(DISPID_UNKNOWN, id);

    DISPPARAMS none = {};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
              shell->Invoke(1, IID_NULL, English, DISPATCH_METHOD, &none, &result, nullptr, nullptr));
}

// Threads racing the first request all get the one loaded type info.
TEST_F(TypeLibTest, ConcurrentFirstRequestsLoadOnce) {
    constexpr int Threads = 8;
    for (int round = 0; round < 10; ++round) {
        ASSERT_NO_FATAL_FAILURE(Reload());
        // The object is apartment-bound, but its type info is the module's:
        // every thread asks through an object of its own.
        std::vector<ComPtr<IPlaylistShell>> objects(Threads);
        for (auto& object : objects) object = server.Create<IPlaylistShell>(IID_IPlaylistShell);
        std::vector<ITypeInfo*> infos(Threads, nullptr);
        std::vector<HRESULT> results(Threads, E_FAIL);
        testsupport::RaceOnThreads(Threads,
                                   [&](int i) { results[i] = objects[i]->GetTypeInfo(0, English, &infos[i]); });
        for (int i = 0; i < Threads; ++i) {
            EXPECT_EQ(S_OK, results[i]);
            EXPECT_EQ(infos[0], infos[i]);
            if (infos[i] != nullptr) infos[i]->Release();
        }
        objects.clear();
    }
}

}  // namespace
