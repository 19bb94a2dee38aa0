// shelltip: asks for a file's infotip, or its Length, the way the shell does,
// through whatever handler the registry names for the file's extension, so
// that a registered Zembrovast.dll can be checked without Explorer. A tip goes
// to standard output as UTF-8, byte for byte, with nothing added.
#include <windows.h>
#include <objbase.h>
#include <propsys.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <cstdint>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/utf8.h"
#include "tip/tip_text.h"

namespace {

using Microsoft::WRL::ComPtr;

enum ExitStatus : int {
    ExitShown = 0,
    ExitNothing = 1,
    ExitUsage = 2,
    ExitFailure = 3,
};

constexpr char HelpText[] =
    "Usage: shelltip [--registry | --length] [--] FILE\n"
    "Print what Explorer gets for FILE from the handlers registered for its\n"
    "extension.\n"
    "\n"
    "  (no option)  the infotip, asked as the shell asks: the FILE's folder's\n"
    "               IShellFolder::GetUIObjectOf(IQueryInfo), then GetInfoTip\n"
    "  --registry   the infotip from the handler that .EXT\\ShellEx\\{00021500-...}\n"
    "               names, looked up in HKCU\\Software\\Classes before\n"
    "               HKLM\\Software\\Classes as Windows merges them, and created from\n"
    "               the DLL its InprocServer32 names (Wine's HKEY_CLASSES_ROOT\n"
    "               shows no per-user registration, so the shell finds none there)\n"
    "  --length     \"Length: \" and the length the property handler that\n"
    "               HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\\n"
    "               PropertyHandlers\\.EXT names gives (System.Media.Duration, read\n"
    "               from a stream of FILE), written as the tip's total reads:\n"
    "               [h:]m:ss, a fraction of a second after a dot; then a newline\n"
    "  -h, --help   print this text and exit\n"
    "  --           end of options\n"
    "\n"
    "An infotip is written as UTF-8, byte for byte, with nothing added.\n"
    "\n"
    "Exit status:\n"
    "  0  the tip or the Length was printed\n"
    "  1  nothing to print: no such file, no handler, or the handler gives no\n"
    "     tip or no Length (for --length a line on standard error says which)\n"
    "  2  usage error (message on standard error)\n"
    "  3  a call failed (message on standard error)\n";

constexpr wchar_t InfotipHandlerKey[] = L"\\ShellEx\\{00021500-0000-0000-C000-000000000046}";
constexpr wchar_t PropertyHandlersKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\";
// System.Media.Duration, written out: propkey.h defines it only where
// INITGUID comes first.
constexpr PROPERTYKEY MediaDuration = {
    {0x64440490, 0x4C8B, 0x11D1, {0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03}}, 3};
constexpr ULONGLONG UnitsPerSecond = 10000000;  // the duration counts 100 ns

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

std::wstring HexCode(unsigned long code) {
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08lX", code);
    return text;
}

int Failed(const std::wstring& step, HRESULT hr) {
    Complain(step + L" failed: " + HexCode(static_cast<unsigned long>(hr)));
    return ExitFailure;
}

int Nothing(const std::wstring& why) {
    Complain(why);
    return ExitNothing;
}

bool IsMissingFile(HRESULT hr) {
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// The extension as Explorer takes it: from the last dot of the file name.
std::wstring ExtensionOf(const std::wstring& path) {
    const std::size_t name = path.find_last_of(L"\\/:");
    const std::size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || (name != std::wstring::npos && dot < name)) return {};
    return path.substr(dot);
}

// A key's default string; RRF_RT_REG_SZ also takes REG_EXPAND_SZ, expanded,
// as COM expands InprocServer32.
std::optional<std::wstring> ReadString(HKEY root, const std::wstring& key) {
    std::wstring text(64, L'\0');
    // The expanded text, or a value changed meanwhile, may need more room.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        const LSTATUS status = RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text.data(), &bytes);
        if (status == ERROR_SUCCESS) {
            text.resize(wcsnlen(text.c_str(), text.size()));
            return text;
        }
        if (status != ERROR_MORE_DATA) return std::nullopt;
        text.assign(bytes / sizeof(wchar_t) + 1, L'\0');
    }
    return std::nullopt;
}

// A class key's default value as Windows' merged HKEY_CLASSES_ROOT shows it:
// the user's classes win over the machine's.
std::optional<std::wstring> ReadClassesString(const std::wstring& key) {
    if (auto user = ReadString(HKEY_CURRENT_USER, L"Software\\Classes\\" + key)) return user;
    return ReadString(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + key);
}

HRESULT ParseClsid(const std::wstring& text, CLSID& clsid) { return CLSIDFromString(text.c_str(), &clsid); }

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

struct TaskMemFree {
    void operator()(void* block) const noexcept { CoTaskMemFree(block); }
};

struct LibraryFree {
    void operator()(HMODULE module) const noexcept { FreeLibrary(module); }
};
using Library = std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryFree>;

class PropVariant {
public:
    PropVariant() noexcept { PropVariantInit(&value_); }
    ~PropVariant() { PropVariantClear(&value_); }
    PropVariant(const PropVariant&) = delete;
    PropVariant& operator=(const PropVariant&) = delete;
    PROPVARIANT* get() noexcept { return &value_; }
    const PROPVARIANT& operator*() const noexcept { return value_; }

private:
    PROPVARIANT value_;
};

// The tip the handler gives, or exit 1 when it gives none.
int PrintTip(IQueryInfo& info) {
    wchar_t* received = nullptr;
    const HRESULT hr = info.GetInfoTip(QITIPF_DEFAULT, &received);
    const std::unique_ptr<wchar_t, TaskMemFree> tip(received);
    if (FAILED(hr)) return Failed(L"IQueryInfo::GetInfoTip", hr);
    std::string bytes;
    if (hr == S_OK && tip != nullptr) bytes = Utf8(tip.get());
    if (bytes.empty()) return ExitNothing;
    WriteBytes(STD_OUTPUT_HANDLE, bytes);
    return ExitShown;
}

// The shell's own way: the file's item in its folder, asked for IQueryInfo.
int ShowShellTip(const std::wstring& path) {
    PIDLIST_ABSOLUTE parsed = nullptr;
    HRESULT hr = SHParseDisplayName(path.c_str(), nullptr, &parsed, 0, nullptr);
    const std::unique_ptr<ITEMIDLIST_ABSOLUTE, TaskMemFree> item(parsed);
    // The shell has no item, and Explorer no tip, for a file that is not there.
    if (IsMissingFile(hr)) return ExitNothing;
    if (FAILED(hr)) return Failed(L"SHParseDisplayName", hr);
    ComPtr<IShellFolder> folder;
    PCUITEMID_CHILD child = nullptr;  // points into item
    hr = SHBindToParent(item.get(), IID_PPV_ARGS(&folder), &child);
    if (FAILED(hr)) return Failed(L"SHBindToParent", hr);
    ComPtr<IQueryInfo> info;
    // mingw-w64 declares no __uuidof for IQueryInfo: its IID is named.
    hr = folder->GetUIObjectOf(nullptr, 1, &child, IID_IQueryInfo, nullptr,
                               reinterpret_cast<void**>(info.GetAddressOf()));
    // Wine's answer when it finds no handler it can create; Explorer then
    // shows no handler's tip.
    if (hr == E_NOINTERFACE) return ExitNothing;
    if (FAILED(hr)) return Failed(L"IShellFolder::GetUIObjectOf(IQueryInfo)", hr);
    return PrintTip(*info.Get());
}

// The registry read by hand and the server loaded from the path it names, as
// COM does, so that a per-user registration is found where Wine's COM cannot.
int ShowRegistryTip(const std::wstring& path) {
    const std::wstring extension = ExtensionOf(path);
    if (extension.empty()) return ExitNothing;
    const std::optional<std::wstring> handlerText = ReadClassesString(extension + InfotipHandlerKey);
    if (!handlerText) return ExitNothing;
    CLSID handler{};
    HRESULT hr = ParseClsid(*handlerText, handler);
    if (FAILED(hr)) return Failed(L"CLSIDFromString(" + *handlerText + L")", hr);
    const std::wstring serverKey = L"CLSID\\" + *handlerText + L"\\InprocServer32";
    const std::optional<std::wstring> server = ReadClassesString(serverKey);
    // What COM answers for a class without a server.
    if (!server || server->empty()) return Failed(L"reading " + serverKey, REGDB_E_CLASSNOTREG);

    const Library library(LoadLibraryExW(server->c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!library) return Failed(L"LoadLibraryExW(" + *server + L")", HRESULT_FROM_WIN32(GetLastError()));
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto getClassObject =
        reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(library.get(), "DllGetClassObject")));
    if (getClassObject == nullptr) {
        return Failed(L"GetProcAddress(DllGetClassObject)", HRESULT_FROM_WIN32(GetLastError()));
    }
    // Declared after the library, so released before it is unloaded.
    ComPtr<IClassFactory> factory;
    hr = getClassObject(handler, IID_PPV_ARGS(&factory));
    if (FAILED(hr)) return Failed(L"DllGetClassObject", hr);
    ComPtr<IPersistFile> file;
    hr = factory->CreateInstance(nullptr, IID_PPV_ARGS(&file));
    if (FAILED(hr)) return Failed(L"IClassFactory::CreateInstance(IPersistFile)", hr);
    hr = file->Load(path.c_str(), STGM_READ);
    if (FAILED(hr)) return Failed(L"IPersistFile::Load", hr);
    ComPtr<IQueryInfo> info;
    hr = file->QueryInterface(IID_IQueryInfo, reinterpret_cast<void**>(info.GetAddressOf()));
    if (FAILED(hr)) return Failed(L"QueryInterface(IQueryInfo)", hr);
    return PrintTip(*info.Get());
}

// The Length as the tip's total reads it; a fraction of a second, which the
// tip never has, is kept rather than hidden.
std::optional<std::string> LengthText(ULONGLONG units) {
    const ULONGLONG seconds = units / UnitsPerSecond;
    const ULONGLONG fraction = units % UnitsPerSecond;
    if (seconds > 0x7FFFFFFF) return std::nullopt;
    const CString whole = DurationText(static_cast<std::int32_t>(seconds), 0);
    std::string text =
        "Length: " + platform::Utf8FromUtf16(whole.GetString(), static_cast<std::size_t>(whole.GetLength()));
    if (fraction != 0) {
        std::string digits = std::to_string(fraction + UnitsPerSecond).substr(1);  // seven digits
        digits.erase(digits.find_last_not_of('0') + 1);
        text += "." + digits;
    }
    return text + "\n";
}

// What the registered property handler gives, asked as the property system
// asks an isolated handler: on a stream of the file, never by its name.
int ShowLength(const std::wstring& path) {
    const std::wstring extension = ExtensionOf(path);
    if (extension.empty()) return Nothing(L"no property handler: the file name has no extension");
    const std::optional<std::wstring> handlerText =
        ReadString(HKEY_LOCAL_MACHINE, std::wstring(PropertyHandlersKey) + extension);
    if (!handlerText) return Nothing(L"no property handler is registered for " + extension);
    CLSID handler{};
    HRESULT hr = ParseClsid(*handlerText, handler);
    if (FAILED(hr)) return Failed(L"CLSIDFromString(" + *handlerText + L")", hr);

    ComPtr<IInitializeWithStream> initialize;
    hr = CoCreateInstance(handler, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&initialize));
    if (FAILED(hr)) return Failed(L"CoCreateInstance(" + *handlerText + L", IInitializeWithStream)", hr);
    ComPtr<IStream> stream;
    hr = SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, FILE_ATTRIBUTE_NORMAL, FALSE, nullptr,
                                &stream);
    if (IsMissingFile(hr)) return Nothing(L"no such file");
    if (FAILED(hr)) return Failed(L"SHCreateStreamOnFileEx", hr);
    hr = initialize->Initialize(stream.Get(), STGM_READ);
    if (FAILED(hr)) return Failed(L"IInitializeWithStream::Initialize", hr);
    ComPtr<IPropertyStore> store;
    hr = initialize.As(&store);
    if (FAILED(hr)) return Failed(L"QueryInterface(IPropertyStore)", hr);
    PropVariant value;
    hr = store->GetValue(MediaDuration, value.get());
    if (FAILED(hr)) return Failed(L"IPropertyStore::GetValue(System.Media.Duration)", hr);
    if ((*value).vt == VT_EMPTY) return Nothing(L"the property handler gives no Length");
    if ((*value).vt != VT_UI8) {
        Complain(L"System.Media.Duration has the type " + std::to_wstring((*value).vt) + L", not VT_UI8");
        return ExitFailure;
    }
    const std::optional<std::string> text = LengthText((*value).uhVal.QuadPart);
    if (!text) {
        Complain(L"the Length " + std::to_wstring((*value).uhVal.QuadPart) + L" (100 ns) is beyond the tip's range");
        return ExitFailure;
    }
    WriteBytes(STD_OUTPUT_HANDLE, *text);
    return ExitShown;
}

enum class Mode { Shell, Registry, Length };

int Run(int argc, wchar_t** argv) {
    Mode mode = Mode::Shell;
    bool modeGiven = false;
    bool optionsEnded = false;
    const wchar_t* file = nullptr;
    bool usable = true;
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        if (!optionsEnded && argument.size() > 1 && argument[0] == L'-') {
            if (argument == L"--") {
                optionsEnded = true;
            } else if (argument == L"--help" || argument == L"-h") {
                WriteBytes(STD_OUTPUT_HANDLE, HelpText);
                return ExitShown;
            } else if ((argument == L"--registry" || argument == L"--length") && !modeGiven) {
                mode = argument == L"--registry" ? Mode::Registry : Mode::Length;
                modeGiven = true;
            } else {
                usable = false;
            }
        } else if (file == nullptr && !argument.empty()) {
            file = argv[i];
        } else {
            usable = false;
        }
    }
    if (!usable || file == nullptr) {
        Complain(L"usage: shelltip [--registry | --length] [--] FILE (shelltip --help tells more)");
        return ExitUsage;
    }
    // Explorer hands the handler a full path.
    const DWORD needed = GetFullPathNameW(file, 0, nullptr, nullptr);
    if (needed == 0) return Failed(L"GetFullPathNameW", HRESULT_FROM_WIN32(GetLastError()));
    std::wstring path(needed, L'\0');
    const DWORD length = GetFullPathNameW(file, needed, path.data(), nullptr);
    if (length == 0 || length >= needed) return Failed(L"GetFullPathNameW", HRESULT_FROM_WIN32(GetLastError()));
    path.resize(length);

    Apartment apartment;
    if (FAILED(apartment.result())) return Failed(L"CoInitializeEx", apartment.result());
    switch (mode) {
    case Mode::Registry: return ShowRegistryTip(path);
    case Mode::Length: return ShowLength(path);
    case Mode::Shell: break;
    }
    return ShowShellTip(path);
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
