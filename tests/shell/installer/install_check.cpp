// install_check: what the installer tests ask of a Wine prefix, from inside
// it, through the system's own registry, file and COM functions:
//
//   install_check seed                  another program's keys, as a user's machine has them
//   install_check state FILE            the keys installs touch, one row a line, into FILE
//   install_check installed MODE DIR    our rows in MODE's hive (user|machine), none in the other
//   install_check absent                none of our rows, entries or products anywhere
//   install_check apps MODE DIR VERSION the setup's entry in Settings > Apps
//   install_check uninstall MODE        runs the setup's QuietUninstallString
//   install_check start LINE            runs LINE as it stands (a setup's /D= takes no quotes)
//   install_check products              the installed MSI products: "scope version" lines
//   install_check tip MODE FILE         the tip through the DLL the hive registers, as UTF-8
//   install_check hold FILE READY GO    holds FILE open as a loader holds a DLL, until GO exists
//   install_check lock FILE READY GO    the same, sharing no deletion (a scanner, a backup): no rename
//   install_check mutex NAME READY GO   holds the named mutex, as a running setup does, until GO exists
//
// Each check prints one line per fault and exits 1 when there was any.
#include <windows.h>
#include <msi.h>
#include <objbase.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "tests/shell/registration/server_names.h"
#include "tests/support/process.h"
#include "tests/support/registered_rows.h"
#include "tests/support/registry.h"

using regtest::KeyExists;
using regtest::ReadValue;
using regtest::Snapshot;
using regtest::TakeSnapshot;
using namespace regtest;

// The SDK declares IQueryInfo without the identifier __uuidof needs.
__CRT_UUID_DECL(IQueryInfo, 0x00021500, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)

namespace {

constexpr wchar_t Uninstall[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr wchar_t AppsEntry[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zembrovast";
// Where the Windows Installer packages remember the folder chosen.
constexpr wchar_t ProductKey[] = L"Software\\Zembrovast";

// The Windows Installer packages' upgrade codes, one per scope.
struct Package {
    const char* scope;
    const wchar_t* upgradeCode;
};
constexpr Package Packages[] = {
    {"perMachine", L"{5AC48F7F-6C44-4C5C-922F-9F7FD005A72C}"},
    {"perUser", L"{148820E1-E527-4A2B-98E8-FA64B5D49FB0}"},
};

// The hives as this program reads them: the machine's classes under HKLM,
// not through HKCR, which on Windows shows the user's merged in.
const Hive MachineHive{Scope::Machine, HKEY_LOCAL_MACHINE, L"Software\\Classes\\", HKEY_LOCAL_MACHINE};
const Hive UserHive{Scope::User, HKEY_CURRENT_USER, L"Software\\Classes\\", HKEY_CURRENT_USER};

int faults = 0;

constexpr wchar_t OtherPropertyHandler[] = L"{2E5A1D34-8C0B-4F5E-9A7D-3B6C1F0E9D21}";
constexpr wchar_t SeededPropertyHandlerExtension[] = L".pls";

std::string Utf8(const std::wstring& text) {
    return platform::Utf8FromUtf16(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

void Fault(const std::wstring& what) {
    std::printf("FAIL: %s\n", Utf8(what).c_str());
    std::fflush(stdout);
    ++faults;
}

std::wstring Widen(const char* text) {
    const int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(units > 0 ? units - 1 : 0, L'\0');
    if (units > 1) MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), units);
    return wide;
}

const Hive* HiveNamed(const std::wstring& name) {
    for (const Hive* hive : {&MachineHive, &UserHive}) {
        if (name == Widen(ScopeName(hive->scope))) return hive;
    }
    return nullptr;
}

const Hive& OtherHive(const Hive& hive) { return &hive == &MachineHive ? UserHive : MachineHive; }

void WriteValue(HKEY root, const std::wstring& path, const std::wstring& name, DWORD type, const std::wstring& data) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        Fault(L"cannot create " + path);
        return;
    }
    const DWORD bytes = type == REG_NONE ? 0 : static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
    RegCloseKey(key);
}

// ---- seed ---------------------------------------------------------------------

// Another player's file associations, in both hives, as Windows keeps them;
// another shell extension's approval; another program's Apps entry.
int Seed() {
    for (const Hive* hive : {&MachineHive, &UserHive}) {
        const HKEY classes = hive->classes;
        const std::wstring c = hive->classesPath;
        WriteValue(classes, c + L".m3u", L"", REG_SZ, L"OtherPlayer.m3u");
        WriteValue(classes, c + L".m3u", L"Content Type", REG_SZ, L"audio/x-mpegurl");
        WriteValue(classes, c + L".m3u", L"PerceivedType", REG_SZ, L"audio");
        WriteValue(classes, c + L".m3u\\OpenWithProgids", L"OtherPlayer.m3u", REG_NONE, L"");
        WriteValue(classes, c + L"OtherPlayer.m3u", L"", REG_SZ, L"Other Player playlist");
        WriteValue(classes, c + L"OtherPlayer.m3u\\shell\\open\\command", L"", REG_SZ,
                   L"\"C:\\Program Files\\Other Player\\player.exe\" \"%1\"");
        WriteValue(classes, c + L".pls\\OpenWithProgids", L"OtherPlayer.pls", REG_NONE, L"");
        // A handler of another kind under the same ShellEx key.
        WriteValue(classes, c + L".pls\\ShellEx\\{E357FCCD-A995-4576-B01F-234630154E96}", L"", REG_SZ,
                   L"{7D7F0FC0-6A5B-4C1E-9C51-1E0F3E7E2A10}");
        WriteValue(hive->settings, Approved, L"{7D7F0FC0-6A5B-4C1E-9C51-1E0F3E7E2A10}", REG_SZ, L"Other thumbnails");
        WriteValue(hive->settings, std::wstring(Uninstall) + L"\\OtherPlayer", L"DisplayName", REG_SZ,
                   L"Other Player");
    }
    // Another program's property handler for one of the extensions, which
    // the machine's install must keep and its removal leave.
    WriteValue(HKEY_LOCAL_MACHINE, std::wstring(PropertyHandlers) + L"\\" + SeededPropertyHandlerExtension, L"", REG_SZ,
               OtherPropertyHandler);
    return faults == 0 ? 0 : 1;
}

// ---- state ----------------------------------------------------------------------

// What installs touch, whole: both hives' classes (less the Windows
// Installer's own bookkeeping below Classes\Installer, whose empty keys
// Wine's msiexec leaves behind), the approvals and the Apps entries.
int State(const wchar_t* file) {
    Snapshot state;
    for (const Hive* hive : {&MachineHive, &UserHive}) {
        const std::wstring tag = hive->scope == Scope::Machine ? L"HKLM\\" : L"HKCU\\";
        const std::wstring classes = hive->classesPath.substr(0, hive->classesPath.size() - 1);
        for (auto& [key, value] : TakeSnapshot(hive->classes, classes)) {
            if (key.rfind(classes + L"\\Installer", 0) == 0) continue;
            state[tag + key] = value;
        }
        for (const wchar_t* path : {Approved, Uninstall, ProductKey, PropertyHandlers}) {
            for (auto& [key, value] : TakeSnapshot(hive->settings, path)) state[tag + key] = value;
        }
    }
    std::ofstream out(file, std::ios::binary);
    for (const auto& [key, value] : state) out << Utf8(key) << " = " << Utf8(value) << "\n";
    return out ? 0 : 1;
}

// ---- installed / absent ----------------------------------------------------------

void Expect(bool condition, const std::wstring& what) {
    if (!condition) Fault(what);
}

void ExpectString(HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& data) {
    const auto value = ReadValue(root, path, name);
    if (!value) {
        Fault(L"missing " + path + L" [" + name + L"]");
    } else if (value->type != REG_SZ || value->data != data) {
        Fault(path + L" [" + name + L"] is \"" + value->data + L"\", not \"" + data + L"\"");
    }
}

// Exactly registration's rows in the keys that belong to us alone, and its
// values in the keys that others share.
void ExpectRegistered(const Hive& hive, const std::wstring& dll) {
    const std::wstring c = hive.classesPath;
    const Snapshot rows = ClassRows(hive.scope, c, dll);
    for (const std::wstring& key : OwnKeys(hive.scope)) {
        if (TakeSnapshot(hive.classes, c + key) != RowsBelow(rows, c + key)) {
            Fault(L"differs from registration's rows: " + key);
        }
    }
    for (const SharedValue& shared : SharedValues(dll)) {
        if (shared.inClasses) {
            ExpectString(hive.classes, c + shared.path, shared.name, shared.data);
        } else {
            ExpectString(hive.settings, shared.path, shared.name, shared.data);
        }
    }
    if (hive.scope != Scope::Machine) return;
    // Ours where nobody else's was; the seed's other program's where it was.
    const Snapshot handlers = PropertyHandlerRows(L"");
    for (const PropertyHandlerEntry& entry : PropertyHandlerEntries) {
        const std::wstring key = std::wstring(PropertyHandlers) + L"\\" + entry.extension;
        if (std::wstring(entry.extension) == SeededPropertyHandlerExtension) {
            ExpectString(hive.settings, key, L"", OtherPropertyHandler);
        } else if (TakeSnapshot(hive.settings, key) != RowsBelow(handlers, key)) {
            Fault(L"differs from registration's rows: " + key);
        }
    }
}

// None of our rows in the hive; the keys that others share stay. The
// machine's own keys are looked for in the user's hive too: an install for
// the user must not write them there either.
void ExpectNotRegistered(const Hive& hive) {
    const std::wstring c = hive.classesPath;
    const std::wstring where = L" (" + Widen(ScopeName(hive.scope)) + L")";
    for (const std::wstring& key : OwnKeys(Scope::Machine)) {
        Expect(!KeyExists(hive.classes, c + key), L"left: " + key + where);
    }
    for (const wchar_t* key : TypeLibraryKeys) {
        Expect(!KeyExists(hive.classes, c + key), L"left: " + std::wstring(key) + where);
    }
    Expect(!ReadValue(hive.settings, Approved, Clsid), L"left: the approval" + where);
    Expect(!KeyExists(hive.settings, AppsEntry), L"left: the Apps entry" + where);
    Expect(!KeyExists(hive.settings, ProductKey), std::wstring(L"left: ") + ProductKey + where);
    for (const PropertyHandlerEntry& entry : PropertyHandlerEntries) {
        const auto value = ReadValue(hive.settings, std::wstring(PropertyHandlers) + L"\\" + entry.extension, L"");
        Expect(!value || value->data != entry.handler->clsid,
               std::wstring(L"left: the property handler of ") + entry.extension + where);
    }
}

int Installed(const Hive& hive, const std::wstring& directory) {
    const std::wstring dll = directory + L"\\Zembrovast.dll";
    Expect(GetFileAttributesW(dll.c_str()) != INVALID_FILE_ATTRIBUTES, L"no file " + dll);
    ExpectRegistered(hive, dll);
    ExpectNotRegistered(OtherHive(hive));
    return faults == 0 ? 0 : 1;
}

std::vector<std::wstring> RelatedProducts(const wchar_t* upgradeCode) {
    std::vector<std::wstring> products;
    wchar_t product[39];
    for (DWORD index = 0; MsiEnumRelatedProductsW(upgradeCode, 0, index, product) == ERROR_SUCCESS; ++index) {
        products.emplace_back(product);
    }
    return products;
}

int Absent() {
    ExpectNotRegistered(MachineHive);
    ExpectNotRegistered(UserHive);
    for (const Package& package : Packages) {
        Expect(RelatedProducts(package.upgradeCode).empty(), L"an MSI product is still installed: " + Widen(package.scope));
    }
    return faults == 0 ? 0 : 1;
}

// ---- apps / uninstall / products ---------------------------------------------------

void ExpectDword(HKEY root, const std::wstring& path, const wchar_t* name, DWORD expected, bool atLeast) {
    DWORD data = 0;
    DWORD size = sizeof(data);
    if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_DWORD, nullptr, &data, &size) != ERROR_SUCCESS) {
        Fault(path + L" [" + name + L"] is no DWORD");
    } else if (atLeast ? data < expected : data != expected) {
        Fault(path + L" [" + name + L"] is " + std::to_wstring(data));
    }
}

// The size of a file in bytes, 0 when it cannot be read.
ULONGLONG FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

int Apps(const Hive& hive, const std::wstring& directory, const std::wstring& version) {
    const std::wstring mode = hive.scope == Scope::Machine ? L" /AllUsers" : L" /CurrentUser";
    // Run in place (_?=), so that the caller waits for the removal itself.
    const std::wstring uninstaller = L"\"" + directory + L"\\Zembrovast-uninstall.exe\"" + mode;
    const std::wstring inPlace = L" _?=" + directory;
    ExpectString(hive.settings, AppsEntry, L"DisplayName", L"Zembrovast");
    ExpectString(hive.settings, AppsEntry, L"DisplayVersion", version);
    ExpectString(hive.settings, AppsEntry, L"Publisher", L"Zembrovast");
    ExpectString(hive.settings, AppsEntry, L"DisplayIcon", directory + L"\\Zembrovast.dll,0");
    ExpectString(hive.settings, AppsEntry, L"InstallLocation", directory);
    ExpectString(hive.settings, AppsEntry, L"UninstallString", uninstaller + inPlace);
    ExpectString(hive.settings, AppsEntry, L"QuietUninstallString", uninstaller + L" /S" + inPlace);
    // Our two files, in KiB rounded up, whatever else the folder holds.
    const ULONGLONG dll = FileSize(directory + L"\\Zembrovast.dll");
    const ULONGLONG own = FileSize(directory + L"\\Zembrovast-uninstall.exe");
    Expect(dll > 0 && own > 0, L"the installed files cannot be read in " + directory);
    ExpectDword(hive.settings, AppsEntry, L"EstimatedSize", static_cast<DWORD>((dll + own + 1023) / 1024), false);
    ExpectDword(hive.settings, AppsEntry, L"NoModify", 1, false);
    ExpectDword(hive.settings, AppsEntry, L"NoRepair", 1, false);
    Expect(!KeyExists(OtherHive(hive).settings, AppsEntry), L"an Apps entry in the other hive too");
    return faults == 0 ? 0 : 1;
}

// Runs a command line unchanged and gives its exit code.
int Start(const std::wstring& line) {
    const testsupport::ProcessResult result = testsupport::RunProcess(line, testsupport::Streams::Inherited);
    if (!result.started) {
        Fault(L"cannot start " + line);
        return 1;
    }
    return static_cast<int>(result.exitCode);
}

// As Settings does it: the entry's own command line.
int RunQuietUninstall(const Hive& hive) {
    const auto command = ReadValue(hive.settings, AppsEntry, L"QuietUninstallString");
    if (!command) {
        Fault(L"no QuietUninstallString");
        return 1;
    }
    return Start(command->data);
}

int Products() {
    for (const Package& package : Packages) {
        for (const std::wstring& product : RelatedProducts(package.upgradeCode)) {
            wchar_t version[64];
            DWORD length = 64;
            if (MsiGetProductInfoW(product.c_str(), INSTALLPROPERTY_VERSIONSTRING, version, &length) != ERROR_SUCCESS) {
                version[0] = L'\0';
            }
            std::printf("%s %s\n", package.scope, Utf8(version).c_str());
        }
    }
    return 0;
}

// ---- tip ------------------------------------------------------------------------------

// Wine's HKCR does not merge the user's classes, so COM cannot find a per-user
// registration there: the DLL is loaded from the path the hive registers and
// asked exactly as COM would.
int Tip(const Hive& hive, const std::wstring& file) {
    const auto server = ReadValue(hive.classes, hive.classesPath + ClassKey + L"\\InprocServer32", L"");
    if (!server) {
        Fault(L"no InprocServer32 in the " + Widen(ScopeName(hive.scope)) + L" hive");
        return 3;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
    int status = 3;
    if (HMODULE module = LoadLibraryW(server->data.c_str())) {
        using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
        auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
        CLSID clsid{};
        CLSIDFromString(Clsid, &clsid);
        Microsoft::WRL::ComPtr<IClassFactory> factory;
        Microsoft::WRL::ComPtr<IPersistFile> persist;
        Microsoft::WRL::ComPtr<IQueryInfo> info;
        wchar_t* tip = nullptr;
        if (get != nullptr && SUCCEEDED(get(clsid, IID_PPV_ARGS(&factory))) &&
            SUCCEEDED(factory->CreateInstance(nullptr, IID_PPV_ARGS(&persist))) &&
            SUCCEEDED(persist->Load(file.c_str(), STGM_READ)) && SUCCEEDED(persist.As(&info)) &&
            SUCCEEDED(info->GetInfoTip(0, &tip))) {
            status = 1;
            if (tip != nullptr && tip[0] != L'\0') {
                const std::string bytes = Utf8(tip);
                DWORD written = 0;
                WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                          nullptr);
                status = 0;
            }
            CoTaskMemFree(tip);
        }
        info.Reset();
        persist.Reset();
        factory.Reset();
        FreeLibrary(module);
    } else {
        Fault(L"cannot load " + server->data);
    }
    CoUninitialize();
    return status;
}

// ---- hold ------------------------------------------------------------------------------

// Tells the test that the object is held (READY), then keeps it until the
// test releases it (GO), two minutes at most.
void HoldUntilReleased(const std::wstring& ready, const std::wstring& release) {
    CloseHandle(CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    for (int waited = 0; waited < 1200 && GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES; ++waited) {
        Sleep(100);
    }
}

// A loaded DLL may be renamed and marked for deletion, but not overwritten:
// the same as a handle that shares reading and deleting only. Without
// FILE_SHARE_DELETE, as a scanner or a backup may open it, not even renamed.
int Hold(const std::wstring& file, DWORD share, const std::wstring& ready, const std::wstring& release) {
    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        Fault(L"cannot open " + file);
        return 1;
    }
    HoldUntilReleased(ready, release);
    CloseHandle(held);
    return 0;
}

int HoldMutex(const std::wstring& name, const std::wstring& ready, const std::wstring& release) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
    if (mutex == nullptr) {
        Fault(L"cannot create the mutex " + name);
        return 1;
    }
    HoldUntilReleased(ready, release);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return 0;
}

int Usage() {
    std::fputs("usage: install_check seed | state FILE | installed MODE DIR | absent | apps MODE DIR VERSION |"
               " uninstall MODE | start LINE | products | tip MODE FILE | hold|lock FILE READY GO | mutex NAME READY GO\n",
               stderr);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return Usage();
    const std::wstring command = argv[1];
    const Hive* hive = argc > 2 ? HiveNamed(argv[2]) : nullptr;
    if (command == L"seed" && argc == 2) return Seed();
    if (command == L"state" && argc == 3) return State(argv[2]);
    if (command == L"installed" && argc == 4 && hive) return Installed(*hive, argv[3]);
    if (command == L"absent" && argc == 2) return Absent();
    if (command == L"apps" && argc == 5 && hive) return Apps(*hive, argv[3], argv[4]);
    if (command == L"uninstall" && argc == 3 && hive) return RunQuietUninstall(*hive);
    if (command == L"start" && argc == 3) return Start(argv[2]);
    if (command == L"products" && argc == 2) return Products();
    if (command == L"tip" && argc == 4 && hive) return Tip(*hive, argv[3]);
    if (command == L"hold" && argc == 5) return Hold(argv[2], FILE_SHARE_READ | FILE_SHARE_DELETE, argv[3], argv[4]);
    if (command == L"lock" && argc == 5) return Hold(argv[2], FILE_SHARE_READ, argv[3], argv[4]);
    if (command == L"mutex" && argc == 5) return HoldMutex(argv[2], argv[3], argv[4]);
    return Usage();
}
