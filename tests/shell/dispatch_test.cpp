// IDispatch on the IPlaylistShell face while the type library is not
// registered (this suite's Wine prefix never registers it).
#include "server_dll.h"

#include <oleauto.h>

namespace {

constexpr LCID English = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);

using DispatchTest = ShellObjectTest;

TEST_F(DispatchTest, OneTypeInfo) {
    UINT count = 0;
    EXPECT_EQ(S_OK, shell->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(E_POINTER, shell->GetTypeInfoCount(nullptr));
}

TEST_F(DispatchTest, OnlyIndexZeroExists) {
    for (UINT index : {1u, 2u, 0xFFFFFFFFu}) {
        ITypeInfo* info = Sentinel<ITypeInfo>();
        EXPECT_EQ(DISP_E_BADINDEX, shell->GetTypeInfo(index, English, &info));
        EXPECT_EQ(DISP_E_BADINDEX, shell->GetTypeInfo(index, English, nullptr));
    }
    EXPECT_EQ(E_POINTER, shell->GetTypeInfo(0, English, nullptr));
}

// The loader's own error comes back, with a null pointer, every time: a
// failed load is not remembered, so a later registration would be found.
TEST_F(DispatchTest, UnregisteredLibraryGivesTheLoadersError) {
    ITypeLib* library = nullptr;
    const HRESULT loaderError = LoadRegTypeLib(LIBID_ZEMBROVASTLib, 1, 0, English, &library);
    ASSERT_TRUE(FAILED(loaderError)) << "the type library is registered in this suite's prefix";
    for (LCID lcid : {English, LCID{LOCALE_NEUTRAL}, LCID{LOCALE_USER_DEFAULT}}) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            ITypeInfo* info = Sentinel<ITypeInfo>();
            EXPECT_EQ(loaderError, shell->GetTypeInfo(0, lcid, &info));
            EXPECT_EQ(nullptr, info);
        }
    }
}

TEST_F(DispatchTest, NamesAndCallsNeedTheTypeInfo) {
    ITypeLib* library = nullptr;
    const HRESULT loaderError = LoadRegTypeLib(LIBID_ZEMBROVASTLib, 1, 0, English, &library);
    ASSERT_TRUE(FAILED(loaderError));
    OLECHAR name[] = L"Anything";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    EXPECT_EQ(loaderError, shell->GetIDsOfNames(IID_NULL, names, 1, English, &id));
    DISPPARAMS none = {};
    EXPECT_EQ(loaderError, shell->Invoke(1, IID_NULL, English, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));
}

}  // namespace
