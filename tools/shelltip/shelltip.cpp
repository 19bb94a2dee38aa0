// shelltip: asks for a file's infotip the way Explorer does, through whatever
// handler the registry names for the file's extension, so that a registered
// Zembrovast.dll can be checked without Explorer. The tip goes to standard
// output as UTF-8, byte for byte, with nothing added.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <cwchar>
#include <memory>
#include <string>

#include "platform/utf8.h"

namespace {

enum ExitStatus : int {
    ExitTip = 0,
    ExitNoTip = 1,
    ExitUsage = 2,
    ExitFailure = 3,
};

constexpr wchar_t InfotipHandlerKey[] = L"\\ShellEx\\{00021500-0000-0000-C000-000000000046}";

void WriteBytes(DWORD handleId, const std::string& bytes) {
    HANDLE handle = GetStdHandle(handleId);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(bytes.size() - done > 0x10000 ? 0x10000 : bytes.size() - done);
        if (!WriteFile(handle, bytes.data() + done, chunk, &written, nullptr) || written == 0) return;
        done += written;
    }
}

std::string Utf8(const std::wstring& text) {
    return platform::Utf8FromUtf16(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

void Complain(const std::wstring& message) { WriteBytes(STD_ERROR_HANDLE, "shelltip: " + Utf8(message) + "\n"); }

int Failed(const wchar_t* step, HRESULT hr) {
    wchar_t code[16];
    std::swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    Complain(std::wstring(step) + L" failed: " + code);
    return ExitFailure;
}

// The extension as Explorer takes it: from the last dot of the file name.
std::wstring ExtensionOf(const std::wstring& path) {
    const std::size_t name = path.find_last_of(L"\\/:");
    const std::size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || (name != std::wstring::npos && dot < name)) return {};
    return path.substr(dot);
}

// The CLSID that HKCR\<.ext>\ShellEx\{IQueryInfo} names, if any.
bool FindInfotipHandler(const std::wstring& extension, CLSID& handler) {
    const std::wstring key = extension + InfotipHandlerKey;
    wchar_t text[64];
    DWORD bytes = sizeof(text);
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS) {
        return false;
    }
    return SUCCEEDED(CLSIDFromString(text, &handler));
}

class Apartment {
public:
    Apartment() noexcept : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~Apartment() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    HRESULT result() const noexcept { return result_; }

private:
    HRESULT result_;
};

// The tip block belongs to the caller, who frees it with the task allocator.
struct TaskMemFree {
    void operator()(wchar_t* block) const noexcept { CoTaskMemFree(block); }
};

int ShowTip(const std::wstring& path) {
    const std::wstring extension = ExtensionOf(path);
    CLSID handler{};
    // No handler: Explorer shows its ordinary tip, so this is no tip either.
    if (extension.empty() || !FindInfotipHandler(extension, handler)) return ExitNoTip;

    Apartment apartment;
    if (FAILED(apartment.result())) return Failed(L"CoInitializeEx", apartment.result());
    Microsoft::WRL::ComPtr<IPersistFile> file;
    HRESULT hr = CoCreateInstance(handler, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFile,
                                  reinterpret_cast<void**>(file.GetAddressOf()));
    if (FAILED(hr)) return Failed(L"CoCreateInstance", hr);
    hr = file->Load(path.c_str(), STGM_READ);
    if (FAILED(hr)) return Failed(L"IPersistFile::Load", hr);
    Microsoft::WRL::ComPtr<IQueryInfo> info;
    hr = file->QueryInterface(IID_IQueryInfo, reinterpret_cast<void**>(info.GetAddressOf()));
    if (FAILED(hr)) return Failed(L"QueryInterface(IQueryInfo)", hr);

    wchar_t* received = nullptr;
    hr = info->GetInfoTip(QITIPF_DEFAULT, &received);
    const std::unique_ptr<wchar_t, TaskMemFree> tip(received);
    if (FAILED(hr)) return Failed(L"IQueryInfo::GetInfoTip", hr);
    std::string bytes;
    if (hr == S_OK && tip != nullptr) bytes = Utf8(tip.get());
    if (bytes.empty()) return ExitNoTip;
    WriteBytes(STD_OUTPUT_HANDLE, bytes);
    return ExitTip;
}

int Run(int argc, wchar_t** argv) {
    if (argc != 2 || argv[1][0] == L'\0') {
        Complain(L"usage: shelltip FILE");
        return ExitUsage;
    }
    // Explorer hands the handler a full path.
    const DWORD needed = GetFullPathNameW(argv[1], 0, nullptr, nullptr);
    if (needed == 0) return Failed(L"GetFullPathNameW", HRESULT_FROM_WIN32(GetLastError()));
    std::wstring path(needed, L'\0');
    const DWORD length = GetFullPathNameW(argv[1], needed, path.data(), nullptr);
    if (length == 0 || length >= needed) return Failed(L"GetFullPathNameW", HRESULT_FROM_WIN32(GetLastError()));
    path.resize(length);
    return ShowTip(path);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    try {
        return Run(argc, argv);
    } catch (...) {
        Complain(L"out of memory");
        return ExitFailure;
    }
}
