// The resources of the built DLL as the system reads them: languages, the
// version block, the strings, the icon group and the manifest.
#include <windows.h>
#include <oleauto.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing::HasSubstr;

namespace {

constexpr LANGID Croatian = MAKELANGID(LANG_CROATIAN, SUBLANG_CROATIAN_CROATIA);  // 1050
constexpr LANGID EnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);       // 1033

// Makes the path absolute, so that the module loader, the version functions and the type library
// loader are all given the same full path. The returned length leaves out the terminating zero, as
// the string constructor needs.
std::wstring BuiltDll() {
    wchar_t full[4096];
    return std::wstring(full, GetFullPathNameW(ZEMBROVAST_DLL_PATH, 4096, full, nullptr));
}

// Maps the DLL once for the whole suite and shares the handle among the tests, which just read
// from it. The static helpers look up resources through that handle, so they work only between
// suite set-up and tear-down.
class DllResources : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Mapped as data, the DLL does not run its entry point or have its imports resolved;
        // resource lookups are what the handle is good for.
        module = LoadLibraryExW(BuiltDll().c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr) << GetLastError();
    }
    static void TearDownTestSuite() { FreeLibrary(module); }

    static std::vector<LANGID> Languages(const wchar_t* type, const wchar_t* name) {
        std::vector<LANGID> languages;
        // The callback captures nothing, as a plain function pointer requires, so the vector's
        // address travels through the LONG_PTR parameter. Returning TRUE continues the
        // enumeration. A resource that does not exist leaves the vector empty.
        EnumResourceLanguagesW(
            module, type, name,
            [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR found) -> BOOL {
                reinterpret_cast<std::vector<LANGID>*>(found)->push_back(language);
                return TRUE;
            },
            reinterpret_cast<LONG_PTR>(&languages));
        return languages;
    }

    // Copies the resource into a string, so the result does not depend on the module staying
    // loaded. A missing resource gives an empty string, which the callers' size or substring
    // checks then report.
    static std::string Bytes(const wchar_t* type, const wchar_t* name, LANGID language) {
        HRSRC found = FindResourceExW(module, type, name, language);
        if (found == nullptr) return {};
        const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
        return std::string(data, SizeofResource(module, found));
    }

    static inline HMODULE module = nullptr;
};

struct Placement {
    const wchar_t* type;
    const wchar_t* name;
    LANGID language;
};

TEST_F(DllResources, EachResourceIsStoredInItsLanguageOnly) {
    // Strings are stored in blocks of 16, so id 40000 is found in block 40000 / 16 + 1 = 2501.
    const Placement placements[] = {
        {L"REGISTRY", MAKEINTRESOURCEW(102), Croatian},
        {L"TYPELIB", MAKEINTRESOURCEW(1), Croatian},
        {RT_GROUP_ICON, MAKEINTRESOURCEW(103), Croatian},
        {RT_VERSION, MAKEINTRESOURCEW(1), Croatian},
        {RT_STRING, MAKEINTRESOURCEW(40000 / 16 + 1), Croatian},
        {RT_MANIFEST, MAKEINTRESOURCEW(2), EnglishUs},
    };
    for (const Placement& placement : placements) {
        // ElementsAre with one language fails both when the resource is missing and when a second
        // language is present. The message must tell integer types from named ones, because an
        // integer type is not a pointer that can be read as text.
        EXPECT_THAT(Languages(placement.type, placement.name), testing::ElementsAre(placement.language))
            << (IS_INTRESOURCE(placement.type) ? std::to_string(reinterpret_cast<ULONG_PTR>(placement.type))
                                               : testing::PrintToString(std::wstring(placement.type)));
    }
}

TEST_F(DllResources, StringTableHoldsTheNames) {
    const HRSRC block = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(40000 / 16 + 1), Croatian);
    ASSERT_NE(block, nullptr);
    // A string block: 16 counted strings, ids 16 * (block - 1) onwards.
    const auto* units = static_cast<const WCHAR*>(LockResource(LoadResource(module, block)));
    std::vector<std::wstring> strings;
    for (int i = 0; i < 16; ++i) {
        // Each string is a length word followed by that many units, with no terminating zero.
        // "Zembrovast" has length 10, so the next string starts 11 units further on; an unused id
        // has length 0 and takes one unit.
        strings.emplace_back(units + 1, *units);
        units += 1 + *units;
    }
    EXPECT_EQ(strings[40000 % 16], L"Zembrovast");
    EXPECT_EQ(strings[40001 % 16], L"PlaylistShell Class");
}

#pragma pack(push, 2)
// Mirrors the stored layout, 14 bytes an entry. Without the 2-byte packing the compiler would pad
// it to 16, and the entries after the first would be read from the wrong place.
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colorCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInRes;
    WORD id;
};
struct GroupIconHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

TEST_F(DllResources, IconGroupHasFourThirtyTwoBitImagesOfTheGivenSizes) {
    const std::string group = Bytes(RT_GROUP_ICON, MAKEINTRESOURCEW(103), Croatian);
    ASSERT_GE(group.size(), sizeof(GroupIconHeader));
    const auto* header = reinterpret_cast<const GroupIconHeader*>(group.data());
    EXPECT_EQ(header->type, 1);
    ASSERT_EQ(header->count, 4);
    // Must hold before the entries are read: 6 bytes of header and 4 * 14 bytes of entries make
    // 62.
    ASSERT_EQ(group.size(), sizeof(GroupIconHeader) + 4 * sizeof(GroupIconEntry));
    const auto* entries = reinterpret_cast<const GroupIconEntry*>(group.data() + sizeof(GroupIconHeader));
    const int sizes[] = {128, 48, 32, 16};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(entries[i].width, sizes[i]);
        EXPECT_EQ(entries[i].height, sizes[i]);
        EXPECT_EQ(entries[i].bitCount, 32);
        // The group holds no pixels: each entry names a separate RT_ICON resource by id, here 1
        // for the 128-pixel image up to 4 for the 16-pixel one.
        EXPECT_EQ(entries[i].id, i + 1);
        // The image itself: a 32-bit bitmap of that size (height doubled for
        // the mask), and the system can make an icon of it.
        const std::string image = Bytes(RT_ICON, MAKEINTRESOURCEW(entries[i].id), Croatian);
        ASSERT_EQ(image.size(), entries[i].bytesInRes);
        ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
        const auto* bitmap = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
        EXPECT_EQ(bitmap->biWidth, sizes[i]);
        EXPECT_EQ(bitmap->biHeight, 2 * sizes[i]);
        EXPECT_EQ(bitmap->biBitCount, 32);
        HICON icon = CreateIconFromResourceEx(reinterpret_cast<BYTE*>(const_cast<char*>(image.data())),
                                              static_cast<DWORD>(image.size()), TRUE, 0x00030000, sizes[i], sizes[i],
                                              LR_DEFAULTCOLOR);
        // Not fatal, so that the remaining sizes are still checked when one image is refused.
        EXPECT_NE(icon, nullptr);
        if (icon != nullptr) DestroyIcon(icon);
    }
}

// Looks up one string under language 0409 and code page 04b0, which is 1200 in decimal; the
// translation pair checked in the version test names the same two. The length includes the
// terminating zero, hence the subtraction, and a length of 0 is ruled out first because it would
// wrap around.
std::wstring VersionString(const std::vector<BYTE>& block, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0) return L"";
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST_F(DllResources, VersionBlockNamesVersionAndPurpose) {
    const std::wstring path = BuiltDll();
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // VerQueryValueW hands back pointers into block, so there is nothing to free, but block must
    // outlive them.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The high word is the major and the low word the minor number: MAKELONG(2, 2) is 0x00020002,
    // which together with a zero low half reads 2.2.0.0.
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(2, 2));
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(2, 2));
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    EXPECT_EQ(VersionString(block, L"Comments"), L"Displays preview of PLS, M3U and M3U8 playlists");
    EXPECT_EQ(VersionString(block, L"FileVersion"), L"2.2.0.0");
    EXPECT_EQ(VersionString(block, L"OriginalFilename"), L"Zembrovast.dll");

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    // Four bytes are one pair of words, so the block declares a single translation.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1200);
}

TEST_F(DllResources, ManifestAsksToRunAsInvoker) {
    const std::string manifest = Bytes(RT_MANIFEST, MAKEINTRESOURCEW(2), EnglishUs);
    EXPECT_THAT(manifest, HasSubstr("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"));
}

TEST_F(DllResources, TypeLibraryIsBuiltFor64BitWindows) {
    ITypeLib* library = nullptr;
    // REGKIND_NONE loads the library without registering it, so the test leaves the registry as it
    // was.
    ASSERT_EQ(LoadTypeLibEx(BuiltDll().c_str(), REGKIND_NONE, &library), S_OK);
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->syskind, SYS_WIN64);
    EXPECT_EQ(attributes->lcid, 0x409u);
    library->ReleaseTLibAttr(attributes);
    BSTR name = nullptr;
    BSTR help = nullptr;
    // Index -1 asks about the library itself, not one of its types. Both strings belong to the
    // caller and are freed below.
    ASSERT_EQ(library->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::wstring(name), L"ZEMBROVASTLib");
    EXPECT_EQ(std::wstring(help), L"Zembrovast 1.0 Type Library");
    SysFreeString(name);
    SysFreeString(help);
    library->Release();
}

}  // namespace
