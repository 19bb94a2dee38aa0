// Zembrovast.dll registering and removing itself, called directly and through
// regsvr32, and the tip as Explorer gets it through the registry (shelltip).
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <propsys.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cwctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Zembrovast.h"
#include "playlist/playlist_info.h"
#include "platform/utf8.h"
#include "server_names.h"
#include "tests/support/process.h"
#include "tests/support/registered_rows.h"
#include "tests/support/registry.h"
#include "tests/support/scratch.h"

using regtest::KeyExists;
using regtest::ReadValue;
using regtest::Snapshot;
using regtest::TakeSnapshot;
using testing::HasSubstr;
using testing::IsEmpty;
using testsupport::ProcessResult;
using testsupport::Quoted;
using testsupport::ScratchDir;

namespace fs = std::filesystem;

namespace {

using namespace regtest;

// The same value looks the library up and is compared with the lcid the loaded library reports, so
// the two uses must agree.
constexpr LCID LibraryLcid = 0x409;
// System.Media.Duration, written out: the key Explorer's Length column asks for.
PROPERTYKEY DurationKey() { return {{0x64440490, 0x4c8b, 0x11d1, {0x8b, 0x70, 0x08, 0x00, 0x36, 0xb1, 0x1a, 0x03}}, 3}; }

// Resolves a relative build path against the current directory, so that the result can go into a
// command line for another process and be compared with the path a loaded module reports.
std::wstring FullPath(const wchar_t* path) {
    wchar_t full[4096];
    const DWORD length = GetFullPathNameW(path, 4096, full, nullptr);
    // The count GetFullPathNameW returns leaves out the terminating null, so it is the string's
    // exact length. A failed call returns 0 and gives an empty string.
    return std::wstring(full, length);
}

std::wstring BuiltDll() { return FullPath(ZEMBROVAST_DLL_PATH); }
std::wstring BuiltShelltip() { return FullPath(ZEMBROVAST_SHELLTIP_PATH); }

// The built DLL copied into a directory of that name in the scratch directory.
fs::path DllCopyIn(const ScratchDir& scratch, const std::wstring& directory) {
    const fs::path copy = scratch.Subdirectory(directory) / L"Zembrovast.dll";
    // Without copy options copy_file throws when the target exists, so a second copy to the same
    // path ends the test instead of replacing a DLL that may be loaded.
    fs::copy_file(BuiltDll(), copy);
    return copy;
}

// Each scope's registration as this suite looks at it: the machine's classes
// through HKCR, the user's in the user's own Classes key.
const Hive MachineHive{Scope::Machine, HKEY_CLASSES_ROOT, L"", HKEY_LOCAL_MACHINE};
const Hive UserHive{Scope::User, HKEY_CURRENT_USER, L"Software\\Classes\\", HKEY_CURRENT_USER};

const Hive& HiveOf(Scope scope) { return scope == Scope::Machine ? MachineHive : UserHive; }
Scope OtherScope(Scope scope) { return scope == Scope::Machine ? Scope::User : Scope::Machine; }

// Everything registration may write in one hive, removed by hand: the
// machine's keys in either hive, so that a user's registration that wrote
// them is cleaned up as well.
void RemoveEverythingRegistrationWrites(const Hive& hive) {
    for (const std::wstring& key : OwnKeys(Scope::Machine)) regtest::DeleteTree(hive.classes, hive.classesPath + key);
    // The whole extension key goes, with the values and subkeys of other programs, because the
    // tests plant such values themselves. Whatever was registered for these extensions before the
    // run is lost.
    for (const wchar_t* extension : Extensions) regtest::DeleteTree(hive.classes, hive.classesPath + extension);
    for (const wchar_t* key : TypeLibraryKeys) regtest::DeleteTree(hive.classes, hive.classesPath + key);
    for (const PropertyHandlerEntry& entry : PropertyHandlerEntries) {
        regtest::DeleteTree(hive.settings, std::wstring(PropertyHandlers) + L"\\" + entry.extension);
    }
    HKEY key = nullptr;
    // Approved is a list shared with other shell extensions, so our value alone is deleted and the
    // key stays. A missing key means there is nothing to remove, and the delete's result is
    // ignored because the value is normally absent.
    if (RegOpenKeyExW(hive.settings, Approved, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, Clsid);
        RegCloseKey(key);
    }
}

void RemoveEverythingRegistrationWrites() {
    RemoveEverythingRegistrationWrites(MachineHive);
    RemoveEverythingRegistrationWrites(UserHive);
}

// All the keys registration touches in one hive, as they stand, named as
// they are under HKCR and HKLM whichever hive holds them.
Snapshot StateOf(const Hive& hive) {
    Snapshot state;
    auto add = [&](HKEY root, const std::wstring& prefix, const std::wstring& path, const wchar_t* tag) {
        // Swaps the hive's own prefix for the tag: a row of Software\Classes\.m3u in the user's
        // hive is stored as one of HKCR\.m3u. The same registration thus gets the same row names
        // in either hive and can be held against one expected set.
        for (const auto& [key, value] : TakeSnapshot(root, prefix + path)) state[tag + key.substr(prefix.size())] = value;
    };
    for (const std::wstring& key : OwnKeys(Scope::Machine)) add(hive.classes, hive.classesPath, key, L"HKCR\\");
    for (const wchar_t* extension : Extensions) add(hive.classes, hive.classesPath, extension, L"HKCR\\");
    for (const wchar_t* key : TypeLibraryKeys) add(hive.classes, hive.classesPath, key, L"HKCR\\");
    // The approval and the property handler entries have the same path in HKLM and HKCU, so there
    // is no prefix to strip. The user's rows are tagged HKLM too.
    add(hive.settings, L"", Approved, L"HKLM\\");
    for (const PropertyHandlerEntry& entry : PropertyHandlerEntries) {
        add(hive.settings, L"", std::wstring(PropertyHandlers) + L"\\" + entry.extension, L"HKLM\\");
    }
    return state;
}

// The extensions' property handler entries in the hive, named as under HKLM.
Snapshot PropertyHandlerState(const Hive& hive) {
    Snapshot state;
    for (const PropertyHandlerEntry& entry : PropertyHandlerEntries) {
        for (const auto& [key, value] :
             TakeSnapshot(hive.settings, std::wstring(PropertyHandlers) + L"\\" + entry.extension)) {
            state[L"HKLM\\" + key] = value;
        }
    }
    return state;
}

Snapshot RegistrationState() { return StateOf(MachineHive); }

// A program of the prefix, with its output streams; a failure when it
// cannot be started.
ProcessResult RunProgram(const std::wstring& commandLine) {
    ProcessResult result = testsupport::RunProcess(commandLine);
    // The failure is recorded but not fatal, and the result is still returned, so callers go on
    // and compare an exit code from a program that never ran. Read this message first when both
    // appear.
    if (!result.started) ADD_FAILURE() << "cannot start: " << testing::PrintToString(commandLine);
    return result;
}

// regsvr32 as the installers run it: per user through DllInstall alone.
DWORD Regsvr32(const std::wstring& dll, bool remove, Scope scope = Scope::Machine) {
    // With /n regsvr32 leaves out DllRegisterServer and DllUnregisterServer, and /i:user calls
    // DllInstall with "user"; /u turns that into a removal. Removing for the user gives:
    // regsvr32.exe /s /u /n /i:user "path". /s suppresses the message boxes, which would otherwise
    // hold up the run.
    return RunProgram(std::wstring(L"regsvr32.exe /s ") + (remove ? L"/u " : L"") +
                      (scope == Scope::User ? L"/n /i:user " : L"") + Quoted(dll))
        .exitCode;
}

// A copy of the built DLL, loaded into this process, or regsvr32 on it.
class Server {
public:
    // Nothing is loaded yet. The first call of an export loads the DLL, so a Server that is used
    // through regsvr32 alone never brings it into this process.
    explicit Server(std::wstring path = BuiltDll()) : path_(std::move(path)) {}
    // A loaded DLL's file cannot be deleted. Declare the ScratchDir or LongPathCopy that holds the
    // file before the Server, so that the module is freed first and the directory can be cleaned
    // up afterwards.
    ~Server() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const std::wstring& path() const { return path_; }

    HRESULT Call(const char* exportName) {
        // Loaded once and kept for later calls, so registering and unregistering run in the same
        // module instance, with whatever state the DLL keeps between them.
        if (module_ == nullptr) module_ = LoadLibraryW(path_.c_str());
        if (module_ == nullptr) {
            ADD_FAILURE() << "LoadLibrary failed: " << GetLastError();
            return E_FAIL;
        }
        // The detour through void* avoids the compiler warning about casting FARPROC to a function
        // type with another signature. The type given here must match the export, since nothing
        // checks it at run time.
        auto function = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
            reinterpret_cast<void*>(GetProcAddress(module_, exportName)));
        if (function == nullptr) {
            ADD_FAILURE() << "no export " << exportName;
            return E_FAIL;
        }
        return function();
    }
    HRESULT Register() { return Call("DllRegisterServer"); }
    HRESULT Unregister() { return Call("DllUnregisterServer"); }
    // DllInstall takes arguments, so it cannot go through Call. The command line is handed on
    // untouched, null included, which the tests of refused command lines rely on.
    HRESULT Install(BOOL install, const wchar_t* commandLine) {
        if (module_ == nullptr) module_ = LoadLibraryW(path_.c_str());
        auto function = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR)>(
            reinterpret_cast<void*>(GetProcAddress(module_, "DllInstall")));
        if (function == nullptr) {
            ADD_FAILURE() << "no export DllInstall";
            return E_FAIL;
        }
        return function(install, commandLine);
    }

    // The path as the loaded module reports it.
    std::wstring ModulePath() {
        // When regsvr32 did the work, this process has no module to ask, and the path that was
        // given to regsvr32 is the expected one.
        if (module_ == nullptr) return path_;
        wchar_t buffer[4096];
        return std::wstring(buffer, GetModuleFileNameW(module_, buffer, 4096));
    }

private:
    std::wstring path_;
    HMODULE module_ = nullptr;
};

class CleanRegistry : public testing::Test {
protected:
    // Cleaning before the test as well as after it keeps rows left by an interrupted run, or by a
    // real installation, from deciding the outcome.
    void SetUp() override { RemoveEverythingRegistrationWrites(); }
    void TearDown() override { RemoveEverythingRegistrationWrites(); }
};

// ---- The registry rows -----------------------------------------------------

enum class Way { Exports, Regsvr32 };

struct Registration {
    Way way;
    Scope scope;
};

// Googletest wants names that are unique within the suite and made of letters and digits. The
// user's registration through regsvr32 becomes UserByRegsvr32.
std::string RegistrationName(const testing::TestParamInfo<Registration>& info) {
    return std::string(info.param.scope == Scope::Machine ? "Machine" : "User") +
           (info.param.way == Way::Exports ? "ByExports" : "ByRegsvr32");
}

// One scope's registration, made either way: through the exports
// (DllRegisterServer, or DllInstall with "user") or through regsvr32.
class ByEitherWay : public CleanRegistry, public testing::WithParamInterface<Registration> {
protected:
    Scope scope() const { return GetParam().scope; }
    const Hive& hive() const { return HiveOf(scope()); }
    const Hive& otherHive() const { return HiveOf(OtherScope(scope())); }
    // The path of a key below the hive's classes.
    std::wstring InClasses(const std::wstring& path) const { return hive().classesPath + path; }

    // S_OK, or a failure that names the way.
    HRESULT Run(Server& server, bool remove) {
        if (GetParam().way == Way::Exports) {
            // The per-user registration has no pair of exports of its own: DllInstall does both
            // directions, with FALSE for removal.
            if (scope() == Scope::User) return server.Install(remove ? FALSE : TRUE, L"user");
            return remove ? server.Unregister() : server.Register();
        }
        const DWORD exitCode = Regsvr32(server.path(), remove, scope());
        // The DLL's own HRESULT does not get through regsvr32, so its exit code is wrapped in a
        // failure code: 5 becomes 0x80040005. Callers can test such a result for failure but must
        // not compare it with a code of the DLL.
        return exitCode == 0 ? S_OK : MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, exitCode);
    }
};

// The rows of the class, the extensions and the approval, without the type
// library's (the system writes those).
Snapshot ScriptState(const Hive& hive = MachineHive) {
    Snapshot state = StateOf(hive);
    // Rows are matched by the start of their name, so subkeys and values below a key go with it.
    // The HKLM rows are dropped too, the approval and the handler entries among them; the test of
    // what registration writes checks those separately.
    std::erase_if(state, [](const auto& row) {
        return row.first.starts_with(L"HKCR\\" + std::wstring(TypeLibKey)) || row.first.starts_with(L"HKCR\\" + std::wstring(InterfaceKey)) ||
               row.first.starts_with(L"HKLM\\");
    });
    return state;
}

// The script's rows in the hive, named as ScriptState names them.
Snapshot ExpectedScriptRows(const Hive& hive, const std::wstring& modulePath) {
    return ClassRows(hive.scope, L"HKCR\\", modulePath);
}

// What a registration leaves in the hive beside the script's rows: the
// extension keys under exactly the names the script gives, the approval and
// the type library at the module.
void ExpectNamesApprovalAndTypeLibrary(const Hive& hive, const std::wstring& modulePath) {
    std::wstring classes = hive.classesPath;
    if (!classes.empty()) classes.pop_back();  // the parent key's own name
    for (const wchar_t* extension : Extensions) {
        // Registry lookups ignore letter case, so a key created as .m3u8 would also be found as
        // .M3U8. Comparing the name as stored is what catches a wrong spelling.
        EXPECT_EQ(regtest::StoredSubkeyName(hive.classes, classes, extension), extension);
    }
    for (const SharedValue& shared : SharedValues(modulePath)) {
        const auto value = shared.inClasses ? ReadValue(hive.classes, hive.classesPath + shared.path, shared.name)
                                            : ReadValue(hive.settings, shared.path, shared.name);
        // Fatal, because the lines below dereference the value. A fatal failure leaves just this
        // function, so the caller wraps the call in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(value.has_value()) << testing::PrintToString(shared.path);
        EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ)) << testing::PrintToString(shared.path);
        EXPECT_EQ(value->data, shared.data) << testing::PrintToString(shared.path);
    }
}

TEST_P(ByEitherWay, RegistrationWritesEveryRowInItsHiveAndNothingInTheOther) {
    // Compared with itself later rather than with an empty state, because the clean-up leaves the
    // Approved key and other programs' values in it.
    const Snapshot otherBefore = StateOf(otherHive());
    Server server;
    ASSERT_EQ(Run(server, false), S_OK);

    EXPECT_EQ(ScriptState(hive()), ExpectedScriptRows(hive(), server.ModulePath()));
    // The property system reads the handlers from HKLM alone: none per user.
    EXPECT_EQ(PropertyHandlerState(hive()), scope() == Scope::Machine ? PropertyHandlerRows(L"HKLM\\") : Snapshot());
    ASSERT_NO_FATAL_FAILURE(ExpectNamesApprovalAndTypeLibrary(hive(), server.ModulePath()));

    EXPECT_EQ(StateOf(otherHive()), otherBefore);
}

TEST_P(ByEitherWay, RemovalTakesBackWhatRegistrationWroteAndNothingMore) {
    // What others keep in the extension keys.
    const HKEY classes = hive().classes;
    // The planted rows sit at several depths: a default and a named value on the extension key, a
    // subkey beside ours, and another handler inside ShellEx, where removal must take out its own
    // part and leave the branch standing.
    regtest::WriteString(classes, InClasses(L".m3u"), L"", L"m3ufile");
    regtest::WriteString(classes, InClasses(L".m3u"), L"Content Type", L"audio/x-mpegurl");
    regtest::WriteString(classes, InClasses(L".m3u\\OpenWithProgids"), L"Player.m3u", L"");
    regtest::WriteString(classes, InClasses(L".pls\\OpenWithProgids"), L"Player.pls", L"");
    const std::wstring thumbnailHandler = InClasses(L".pls\\ShellEx\\{E357FCCD-A995-4576-B01F-234630154E96}");
    regtest::WriteString(classes, thumbnailHandler, L"", L"{11111111-2222-3333-4444-555555555555}");
    // Taken before this scope registers, so equality at the end proves two things: the foreign
    // values survived, and nothing of ours, such as an empty ShellEx, was left under .m3u.
    const Snapshot m3uBefore = TakeSnapshot(classes, InClasses(L".m3u"));
    const Snapshot plsOpenWithBefore = TakeSnapshot(classes, InClasses(L".pls\\OpenWithProgids"));
    const Snapshot thumbnailBefore = TakeSnapshot(classes, thumbnailHandler);
    Server server;
    // Per user, the machine's registration beside it. Not the other way
    // round: HKCR, through which the machine's is read here, shows the
    // user's keys too on Windows.
    if (scope() == Scope::User) {
        ASSERT_EQ(server.Register(), S_OK);
    }
    // Has to come after the machine's registration just above. Taken earlier, it would lack those
    // rows and the final comparison would fail for the user's scope.
    const Snapshot otherBefore = StateOf(otherHive());

    ASSERT_EQ(Run(server, false), S_OK);
    ASSERT_EQ(Run(server, true), S_OK);

    // Our own keys are gone, the type library's too.
    for (const std::wstring& key : OwnKeys(scope())) {
        EXPECT_FALSE(KeyExists(classes, InClasses(key))) << testing::PrintToString(key);
    }
    for (const wchar_t* key : TypeLibraryKeys) EXPECT_FALSE(KeyExists(classes, InClasses(key))) << key;
    // The keys above ours stay; so do the extension keys, with all that
    // others put there, and ShellEx only where something else is left in it.
    EXPECT_TRUE(KeyExists(classes, InClasses(L"CLSID")));
    for (const wchar_t* extension : Extensions) EXPECT_TRUE(KeyExists(classes, InClasses(extension))) << extension;
    EXPECT_EQ(TakeSnapshot(classes, InClasses(L".m3u")), m3uBefore);
    EXPECT_EQ(TakeSnapshot(classes, InClasses(L".pls\\OpenWithProgids")), plsOpenWithBefore);
    // Nothing was planted under .M3U8, so its ShellEx is empty once our handler is gone and has to
    // disappear, unlike the one under .pls.
    EXPECT_FALSE(KeyExists(classes, InClasses(L".M3U8\\ShellEx")));
    EXPECT_EQ(TakeSnapshot(classes, thumbnailHandler), thumbnailBefore);
    // Approved and the keys above it stay, empty or not.
    EXPECT_TRUE(KeyExists(hive().settings, Approved));
    EXPECT_EQ(ReadValue(hive().settings, Approved, Clsid), std::nullopt);
    // The property handler entries go; their list, which only the machine
    // has, stays.
    EXPECT_THAT(PropertyHandlerState(hive()), IsEmpty());
    if (scope() == Scope::Machine) {
        EXPECT_TRUE(KeyExists(hive().settings, PropertyHandlers));
    }

    EXPECT_EQ(StateOf(otherHive()), otherBefore);
    if (scope() == Scope::User) {
        // S_OK here shows that the user's removal left the machine's type library registered:
        // unregistering without one returns an error, as
        // RemovalWithNothingRegisteredChangesNothing checks.
        EXPECT_EQ(server.Unregister(), S_OK);
    }
}

TEST_P(ByEitherWay, ApprovedStaysWhenOursWasItsOnlyValue) {
    // Deletes the parent of Approved with everything in it. Registration then has to create the
    // path itself, and our value is certain to be the only one there.
    regtest::DeleteTree(hive().settings, L"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions");
    Server server;
    ASSERT_EQ(Run(server, false), S_OK);
    ASSERT_EQ(TakeSnapshot(hive().settings, Approved).size(), 2u);  // the key and our value
    ASSERT_EQ(Run(server, true), S_OK);
    // A key without values still yields one row, its own name with empty text. Had removal deleted
    // the key, the snapshot would be empty and the comparison would fail.
    EXPECT_EQ(TakeSnapshot(hive().settings, Approved), Snapshot({{Approved, L""}}));
}

TEST_P(ByEitherWay, ModulePathWithSpacesLettersAndQuotesComesBackExact) {
    const ScratchDir scratch;
    // The names cover spaces, single quotes and letters beyond ASCII. The second mixes Polish and
    // Cyrillic letters, which no single 8-bit Windows code page holds, so a path converted through
    // such a code page would come back changed.
    for (const wchar_t* place :
         {L"it's a 'quoted' place", L"Pro gramme \u00C4\u00F8\u0142 \u041F\u0443\u0442\u044C it's"}) {
        SCOPED_TRACE(place);
        const fs::path copy = DllCopyIn(scratch, place);
        Server server(copy.wstring());
        ASSERT_EQ(Run(server, false), S_OK);

        const auto inproc = ReadValue(hive().classes, InClasses(std::wstring(ClassKey) + L"\\InprocServer32"), L"");
        ASSERT_TRUE(inproc.has_value());
        EXPECT_EQ(inproc->data, copy.wstring());
        // For the exports this compares with what the loaded module reports about itself. For
        // regsvr32 nothing is loaded here, and ModulePath gives back the path already compared
        // above.
        EXPECT_EQ(inproc->data, server.ModulePath());
        ASSERT_EQ(Run(server, true), S_OK);
        EXPECT_FALSE(KeyExists(hive().classes, InClasses(ClassKey)));
    }
}

TEST_P(ByEitherWay, RemovalWithNothingRegisteredChangesNothing) {
    ITypeLib* library = nullptr;
    ASSERT_EQ(LoadRegTypeLib(LIBID_ZEMBROVASTLib, 1, 0, LibraryLcid, &library), TYPE_E_LIBNOTREGISTERED);
    // Asks the system what it answers for a library that is not registered, instead of writing a
    // code into the test. The assertion above makes sure that this call has nothing to remove.
    const HRESULT unregisteredLibrary = UnRegisterTypeLib(LIBID_ZEMBROVASTLib, 1, 0, LibraryLcid, SYS_WIN64);
    const Snapshot before = StateOf(hive());
    const Snapshot otherBefore = StateOf(otherHive());

    Server server;
    // The type library's own answer for a library that is not registered;
    // regsvr32 passes on only that it failed.
    const HRESULT removed = Run(server, true);
    if (GetParam().way == Way::Exports) {
        EXPECT_EQ(removed, unregisteredLibrary);
    } else {
        EXPECT_TRUE(FAILED(removed));
    }
    // The state before is not simply empty: Approved may be there with other programs' values.
    // Removal must neither delete from it nor create keys in passing.
    EXPECT_EQ(StateOf(hive()), before);
    EXPECT_EQ(StateOf(otherHive()), otherBefore);
    // Equal snapshots would also be equal if an extension key had been there all along. This check
    // makes sure that the clean-up started from none and that removal has not created any.
    for (const wchar_t* extension : Extensions) {
        EXPECT_FALSE(KeyExists(hive().classes, InClasses(extension))) << extension;
    }
}

// The generated tests are named after suite, fixture and parameter, for instance
// WaysAndScopes/ByEitherWay.RemovalWithNothingRegisteredChangesNothing/UserByExports, which is the
// form a test filter needs.
INSTANTIATE_TEST_SUITE_P(WaysAndScopes, ByEitherWay,
                         testing::Values(Registration{Way::Exports, Scope::Machine},
                                         Registration{Way::Regsvr32, Scope::Machine},
                                         Registration{Way::Exports, Scope::User},
                                         Registration{Way::Regsvr32, Scope::User}),
                         RegistrationName);

// What only the user's registration meets.
class PerUser : public ByEitherWay {};

TEST_P(PerUser, CreatesTheUsersClassesKeyWhenItIsMissing) {
    // Takes along all the classes registered for the current user, and the teardown does not
    // restore them. Registration then finds no parent key and has to create it.
    regtest::DeleteTree(HKEY_CURRENT_USER, L"Software\\Classes");
    ASSERT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Classes"));
    Server server;
    ASSERT_EQ(Run(server, false), S_OK);
    EXPECT_EQ(ScriptState(UserHive), ExpectedScriptRows(UserHive, server.ModulePath()));
    ASSERT_EQ(Run(server, true), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, UserHive.classesPath + ClassKey));
}

// PerUser inherits the helpers of ByEitherWay but not its tests, and needs its own instantiation.
// It must list the user's scope alone, because its test body names HKEY_CURRENT_USER and UserHive
// directly.
INSTANTIATE_TEST_SUITE_P(Ways, PerUser,
                         testing::Values(Registration{Way::Exports, Scope::User},
                                         Registration{Way::Regsvr32, Scope::User}),
                         RegistrationName);

// ---- The extensions' property handler entries -------------------------------

// What an extension's entry holds before registration, and what it must
// hold after registration and after removal. "ours" stands for the class of
// the extension's format.
struct EntryCase {
    const char* name;
    DWORD type;               // REG_NONE: no entry key at all
    const wchar_t* data;      // the default value's text, or null for none
    const wchar_t* beside;    // a named value of another program, or null
    // False means that the entry belongs to another program and must read exactly as before, after
    // registering and after removing.
    bool oursAfterRegistering;
    // Looked at only when oursAfterRegistering is true. For other programs' entries the test
    // compares whole snapshots, which covers the key as well.
    bool keyAfterRemoval;
};

std::string EntryCaseName(const testing::TestParamInfo<EntryCase>& info) { return info.param.name; }

class HandlerEntryStates : public CleanRegistry, public testing::WithParamInterface<EntryCase> {};

constexpr wchar_t AnotherHandler[] = L"{11111111-2222-3333-4444-555555555555}";

std::wstring EntryPath(const PropertyHandlerEntry& entry) {
    return std::wstring(PropertyHandlers) + L"\\" + entry.extension;
}

void Arrange(const EntryCase& c, const PropertyHandlerEntry& entry) {
    // Leaves the entry without a key, so the snapshot taken next is empty and registration has to
    // create the key itself.
    if (c.type == REG_NONE) return;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, EntryPath(entry).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    std::wstring data = c.data == nullptr ? L"" : c.data;
    // Which class is ours depends on the extension, so the table holds a placeholder and the real
    // class id is filled in for each entry.
    if (data == L"ours") data = entry.handler->clsid;
    if (data == L"OURS LOWER") {
        data = entry.handler->clsid;
        // Lowers the hexadecimal letters of the class id. Registration and removal must both
        // recognise it, since the case of letters makes no difference in a class id.
        for (wchar_t& unit : data) unit = static_cast<wchar_t>(towlower(unit));
    }
    // For a number the text in the case says only that a default value exists; the number written
    // is fixed here.
    if (c.data != nullptr && c.type == REG_DWORD) {
        const DWORD number = 7;
        RegSetValueExW(key, nullptr, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
    } else if (c.data != nullptr) {
        // The size is in bytes and includes the terminating null. An empty text is written as 2
        // bytes, which is a value that exists, unlike the case with null data; a class id of 38
        // units takes 78 bytes.
        RegSetValueExW(key, nullptr, 0, c.type, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    }
    if (c.beside != nullptr) {
        RegSetValueExW(key, L"Note", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.beside),
                       static_cast<DWORD>((wcslen(c.beside) + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

TEST_P(HandlerEntryStates, AnotherProgramsHandlerIsKeptAndOnlyOursIsRemoved) {
    const EntryCase& c = GetParam();
    std::map<std::wstring, Snapshot> before;
    for (const PropertyHandlerEntry& entry : PropertyHandlerEntries) {
        ASSERT_NO_FATAL_FAILURE(Arrange(c, entry));
        // Recorded per extension after arranging, because the planted class id can differ from one
        // entry to the next.
        before[entry.extension] = TakeSnapshot(HKEY_LOCAL_MACHINE, EntryPath(entry));
    }

    Server server;
    ASSERT_EQ(server.Register(), S_OK);
    for (const PropertyHandlerEntry& entry : PropertyHandlerEntries) {
        const Snapshot now = TakeSnapshot(HKEY_LOCAL_MACHINE, EntryPath(entry));
        if (!c.oursAfterRegistering) {
            EXPECT_EQ(now, before[entry.extension]) << entry.extension;
            continue;
        }
        const auto handler = ReadValue(HKEY_LOCAL_MACHINE, EntryPath(entry), L"");
        // Fatal, since the next lines read through the optional. It also covers the cases that
        // start without an entry or without a default value.
        ASSERT_TRUE(handler.has_value()) << entry.extension;
        EXPECT_EQ(handler->type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(handler->data, entry.handler->clsid) << entry.extension;
        if (c.beside != nullptr) {
            EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, EntryPath(entry), L"Note")->data, c.beside);
        }
    }

    ASSERT_EQ(server.Unregister(), S_OK);
    for (const PropertyHandlerEntry& entry : PropertyHandlerEntries) {
        if (!c.oursAfterRegistering) {
            EXPECT_EQ(TakeSnapshot(HKEY_LOCAL_MACHINE, EntryPath(entry)), before[entry.extension]) << entry.extension;
            continue;
        }
        // Our default value goes in any case; the key goes with it unless something else is left.
        // In the case with the note, removal must leave a key that holds Note and no default
        // value.
        EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, EntryPath(entry)), c.keyAfterRemoval) << entry.extension;
        EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, EntryPath(entry), L""), std::nullopt) << entry.extension;
        if (c.beside != nullptr) {
            EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, EntryPath(entry), L"Note")->data, c.beside);
        }
    }
}

// A missing or empty default value counts as free and is taken over. Another class id, expandable
// text or a number is someone else's and is left alone. OursInOtherLetterCase starts with our
// class id in lower case: registering must leave it in the usual spelling, and removing must
// delete the key.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandlerEntryStates,
    testing::Values(EntryCase{"NoEntry", REG_NONE, nullptr, nullptr, true, false},
                    EntryCase{"EntryWithoutValue", REG_SZ, nullptr, nullptr, true, false},
                    EntryCase{"EmptyValue", REG_SZ, L"", nullptr, true, false},
                    EntryCase{"AnotherProgramsHandler", REG_SZ, AnotherHandler, nullptr, false, true},
                    EntryCase{"AnotherProgramsHandlerWithANote", REG_SZ, AnotherHandler, L"theirs", false, true},
                    EntryCase{"AnotherProgramsExpandableText", REG_EXPAND_SZ, AnotherHandler, nullptr, false, true},
                    EntryCase{"ANumber", REG_DWORD, L"7", nullptr, false, true},
                    EntryCase{"OursInOtherLetterCase", REG_SZ, L"OURS LOWER", nullptr, true, false},
                    EntryCase{"OursWithAnotherProgramsNote", REG_SZ, L"ours", L"theirs", true, true}),
    EntryCaseName);

TEST_F(CleanRegistry, RegisteringTwiceGivesTheSameStateAndDropsAHandAddedClassSubkey) {
    Server server;
    ASSERT_EQ(server.Register(), S_OK);
    const Snapshot once = RegistrationState();

    // Two strays go into our own class key, a subkey and a value, and one value into an extension
    // key shared with others. The second registration must sweep out the first two and keep the
    // third.
    regtest::WriteString(HKEY_CLASSES_ROOT, std::wstring(ClassKey) + L"\\HandAdded", L"", L"by hand");
    regtest::WriteString(HKEY_CLASSES_ROOT, std::wstring(ClassKey) + L"\\InprocServer32", L"Stale", L"stale");
    regtest::WriteString(HKEY_CLASSES_ROOT, L".M3U8", L"Kept", L"kept");
    ASSERT_EQ(server.Register(), S_OK);

    Snapshot twice = RegistrationState();
    // A snapshot row is named key|value and holds type:data, so 1:kept is a REG_SZ with the text
    // kept.
    EXPECT_EQ(twice[L"HKCR\\.M3U8|Kept"], L"1:kept");
    // Taking out the one permitted difference leaves a state that must equal the first exactly.
    // The stale InprocServer32 value has no check of its own and would show up in this comparison.
    twice.erase(L"HKCR\\.M3U8|Kept");
    EXPECT_EQ(twice, once);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::wstring(ClassKey) + L"\\HandAdded"));
}

// ---- The module path's length ----------------------------------------------

// A copy of the DLL whose full path is exactly `length` units long, removed
// again afterwards. Made with the system's functions: the run-time library's
// give up on paths this long.
class LongPathCopy {
public:
    explicit LongPathCopy(std::size_t length) {
        std::wstring directory = scratch_.path().wstring();
        const std::wstring fileName = L"Zembrovast.dll";
        while (directory.size() + 1 + fileName.size() < length) {
            const std::size_t room = length - directory.size() - 1 - fileName.size();
            // Leave room for a separator and at least one unit of the next step.
            const std::size_t step = room > 120 ? 100 : (room > 1 ? room - 1 : room);
            directory += L"\\" + std::wstring(step, L'd');
            if (!CreateDirectoryW(directory.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
                ADD_FAILURE() << "CreateDirectory failed: " << GetLastError();
            }
            directories_.push_back(directory);
        }
        path_ = directory + L"\\" + fileName;
        EXPECT_EQ(path_.size(), length);
        EXPECT_TRUE(CopyFileW(BuiltDll().c_str(), path_.c_str(), FALSE)) << GetLastError();
    }
    ~LongPathCopy() {
        DeleteFileW(path_.c_str());
        // Deepest directory first, because RemoveDirectoryW refuses a directory that is not empty.
        // The DLL has to be deleted before that, and any Server that loaded it must be gone
        // already.
        for (auto directory = directories_.rbegin(); directory != directories_.rend(); ++directory) {
            RemoveDirectoryW(directory->c_str());
        }
    }
    LongPathCopy(const LongPathCopy&) = delete;
    LongPathCopy& operator=(const LongPathCopy&) = delete;

    const std::wstring& path() const { return path_; }

private:
    ScratchDir scratch_;  // goes last: the run-time library cannot reach what lies below it
    std::vector<std::wstring> directories_;
    std::wstring path_;
};

class ModulePathLength : public CleanRegistry, public testing::WithParamInterface<std::size_t> {};

TEST_P(ModulePathLength, ThatFillsMaxPathIsRefusedBeforeAnythingIsWritten) {
    const std::size_t length = GetParam();
    // Declared before the Server, so that the module is freed before the copy's destructor deletes
    // the file.
    const LongPathCopy copy(length);
    Server server(copy.path());
    const Snapshot before = RegistrationState();

    // MAX_PATH is 260 and counts the terminating null, so 259 units is the longest path that fits
    // and must still register and unregister normally.
    if (length < MAX_PATH) {
        ASSERT_EQ(server.Register(), S_OK);
        EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, std::wstring(ClassKey) + L"\\InprocServer32", L"")->data,
                  server.ModulePath());
        EXPECT_EQ(server.Unregister(), S_OK);
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey));
    } else {
        // This is 0x8007007A. The refusal must come before the first write, which the unchanged
        // snapshot confirms.
        EXPECT_EQ(server.Register(), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(RegistrationState(), before);
        // Nor is anything deleted.
        ASSERT_EQ(Regsvr32(BuiltDll(), false), 0u);
        const Snapshot registered = RegistrationState();
        EXPECT_EQ(server.Unregister(), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(RegistrationState(), registered);
    }
}

// These are 259, 260 and 300 units: the last length that fits, the first that does not, and one
// well beyond it.
INSTANTIATE_TEST_SUITE_P(Units, ModulePathLength, testing::Values(MAX_PATH - 1, MAX_PATH, MAX_PATH + 40));

// ---- The type library --------------------------------------------------------

class Apartment {
public:
    Apartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~Apartment() {
        // Each successful CoInitializeEx needs one CoUninitialize, and that includes S_FALSE for a
        // thread already initialised; a failed one must have none. Declare the Apartment before
        // using COM pointers and release them before it ends.
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    HRESULT result() const { return result_; }

private:
    HRESULT result_;
};

TEST_F(CleanRegistry, TypeLibraryIsRegisteredUnderItsLibid) {
    Server server;
    ASSERT_EQ(server.Register(), S_OK);

    ITypeLib* library = nullptr;
    // Looks the library up in the registry by its id and version, so success depends on the
    // registration and not on the DLL being loaded in this process.
    ASSERT_EQ(LoadRegTypeLib(LIBID_ZEMBROVASTLib, 1, 0, LibraryLcid, &library), S_OK);
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, LIBID_ZEMBROVASTLib));
    EXPECT_EQ(attributes->wMajorVerNum, 1);
    EXPECT_EQ(attributes->wMinorVerNum, 0);
    EXPECT_EQ(attributes->lcid, LibraryLcid);
    EXPECT_EQ(attributes->syskind, SYS_WIN64);
    // The attribute block belongs to the library object and must be handed back before the library
    // is released.
    library->ReleaseTLibAttr(attributes);
    ITypeInfo* info = nullptr;
    EXPECT_EQ(library->GetTypeInfoOfGuid(IID_IPlaylistShell, &info), S_OK);
    if (info != nullptr) info->Release();
    EXPECT_EQ(library->GetTypeInfoOfGuid(CLSID_PlaylistShell, &info), S_OK);
    if (info != nullptr) info->Release();
    library->Release();

    ASSERT_EQ(server.Unregister(), S_OK);
    EXPECT_EQ(LoadRegTypeLib(LIBID_ZEMBROVASTLib, 1, 0, LibraryLcid, &library), TYPE_E_LIBNOTREGISTERED);
}

TEST_F(CleanRegistry, DispatchGivesItsTypeInformationOnceRegistered) {
    // Registered by another process, so this one has no copy of the DLL loaded. CoCreateInstance
    // has to find it through the registry alone.
    ASSERT_EQ(Regsvr32(BuiltDll(), false), 0u);
    Apartment apartment;
    ASSERT_EQ(apartment.result(), S_OK);
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_PlaylistShell, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&dispatch)),
              S_OK);
    ITypeInfo* info = nullptr;
    EXPECT_EQ(dispatch->GetTypeInfo(0, LibraryLcid, &info), S_OK);
    // Fatal, because info is used right after. The expectation above records the HRESULT first,
    // which says more than a null pointer.
    ASSERT_NE(info, nullptr);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, IID_IPlaylistShell));
    info->ReleaseTypeAttr(attributes);
    info->Release();
    dispatch->Release();
}

// ---- The property handlers as the property system creates them ----------------

// The duration a registered handler gives for the file, through the class its
// extension's entry names, on a stream of the file; nullopt for no value.
std::optional<ULONGLONG> RegisteredDuration(const fs::path& file, HRESULT& initialized) {
    // The extension goes in as the file spells it. UTF8.M3U8 looks up .M3U8, and the registry
    // would match another letter case just as well.
    const auto handler = ReadValue(HKEY_LOCAL_MACHINE, std::wstring(PropertyHandlers) + L"\\" +
                                                           file.extension().wstring(), L"");
    // Set before the early returns, so that a caller never takes a handler that was not found or
    // not created for an initialised one.
    initialized = E_FAIL;
    if (!handler.has_value()) {
        ADD_FAILURE() << "no handler for " << file.extension();
        return std::nullopt;
    }
    CLSID clsid{};
    if (FAILED(CLSIDFromString(handler->data.c_str(), &clsid))) {
        ADD_FAILURE() << "not a class: " << testing::PrintToString(handler->data);
        return std::nullopt;
    }
    IInitializeWithStream* init = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IInitializeWithStream,
                                  reinterpret_cast<void**>(&init));
    if (FAILED(hr)) {
        ADD_FAILURE() << "CoCreateInstance: " << std::hex << hr;
        return std::nullopt;
    }
    IStream* stream = nullptr;
    hr = SHCreateStreamOnFileEx(file.wstring().c_str(), STGM_READ | STGM_SHARE_DENY_NONE, FILE_ATTRIBUTE_NORMAL, FALSE,
                                nullptr, &stream);
    std::optional<ULONGLONG> duration;
    if (SUCCEEDED(hr)) {
        initialized = init->Initialize(stream, STGM_READ);
        // Released straight after Initialize: a handler that reads the stream later, when GetValue
        // is called, must hold its own reference.
        stream->Release();
        IPropertyStore* store = nullptr;
        if (SUCCEEDED(initialized) &&
            SUCCEEDED(init->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store)))) {
            PROPVARIANT value;
            PropVariantInit(&value);
            // GetValue has to succeed even when there is no length to give. An unknown duration is
            // S_OK with VT_EMPTY and becomes nullopt, while any other type than VT_UI8 fails the
            // test.
            EXPECT_EQ(store->GetValue(DurationKey(), &value), S_OK);
            if (value.vt == VT_UI8) {
                duration = value.uhVal.QuadPart;
            } else {
                EXPECT_EQ(value.vt, VT_EMPTY);
            }
            PropVariantClear(&value);
            store->Release();
        }
    } else {
        ADD_FAILURE() << "SHCreateStreamOnFileEx: " << std::hex << hr;
    }
    init->Release();
    return duration;
}

TEST_F(CleanRegistry, RegisteredHandlersGiveTheTipsTotalAsTheLength) {
    ASSERT_EQ(Regsvr32(BuiltDll(), false), 0u);
    {
        // The inner block closes the apartment and deletes the sample files before regsvr32
        // unregisters the DLL.
        Apartment apartment;
        const ScratchDir scratch;
        const struct {
            const wchar_t* file;
            const char* content;
            std::optional<ULONGLONG> seconds;
        } cases[] = {
            {L"list.m3u", "#EXTINF:185,One\r\none.mp3\r\n#EXTINF:-1,Radio\r\nhttp://r.example/\r\n", 185},
            {L"UTF8.M3U8", "#EXTM3U\n#EXTINF:3600,\xC3\x84\nb.flac\n#EXTINF:61,x\nc.flac\n", 3661},
            {L"unknown.m3u", "#EXTINF:-1,Radio\nhttp://r.example/\n", std::nullopt},
            {L"empty.m3u", "", 0},
            {L"radio.pls", "[playlist]\r\nNumberOfEntries=2\r\nFile1=a.mp3\r\nLength1=200\r\nFile2=b.mp3\r\nLength2=7\r\n", 207},
            {L"none.pls", "[playlist]\r\nNumberOfEntries=0\r\n", std::nullopt},
        };
        // Entries of unknown length add nothing: 185 and -1 give 185, and 3600 and 61 give 3661. A
        // list with nothing but unknown lengths has no value at all, while an empty .m3u has the
        // value 0.
        for (const auto& c : cases) {
            const fs::path file = scratch.Write(c.file, c.content);
            HRESULT initialized = E_FAIL;
            const std::optional<ULONGLONG> duration = RegisteredDuration(file, initialized);
            EXPECT_EQ(initialized, S_OK) << file;
            const std::optional<ULONGLONG> expected =
                c.seconds.has_value() ? std::optional<ULONGLONG>(*c.seconds * 10000000ull) : std::nullopt;
            EXPECT_EQ(duration, expected) << file;
        }
    }
    EXPECT_EQ(Regsvr32(BuiltDll(), true), 0u);
}

// ---- The tip through the registry ------------------------------------------

ProcessResult Shelltip(const std::wstring& arguments) {
    return RunProgram(Quoted(BuiltShelltip()) + (arguments.empty() ? L"" : L" " + arguments));
}

// Works out the tip by calling the core directly in this process, without the registry or the DLL.
// Comparing it with what shelltip prints shows that the way through the registration adds and
// loses nothing.
std::string ExpectedTip(const fs::path& file) {
    const std::wstring path = file.wstring();
    // On Windows both character types are 16 bits wide and hold UTF-16, so the cast changes the
    // type and not the text.
    const CString tip = TipTextForPath(reinterpret_cast<const char16_t*>(path.c_str()));
    return platform::Utf8FromUtf16(tip.GetString(), static_cast<std::size_t>(tip.GetLength()));
}

struct Sample {
    const char* name;        // also the test's name
    const wchar_t* file;     // file name in the sample directory
    const char* content;     // null: the file does not exist
    const char* mustContain; // null: no tip
};

std::string SampleName(const testing::TestParamInfo<Sample>& info) { return info.param.name; }

// Builds 300 entries with lengths from 61 to 360 seconds, each with its own title, so the list is
// too long to be shown in full and its tip must contain the three dots.
std::string ManyEntries() {
    std::string text = "#EXTM3U\n";
    for (int i = 1; i <= 300; ++i) {
        text += "#EXTINF:" + std::to_string(60 + i) + ",Track number " + std::to_string(i) + "\n";
        text += "track" + std::to_string(i) + ".mp3\n";
    }
    return text;
}

// Kept in an object that lives as long as the program, because Sample stores only the pointer and
// the tests read it long after the table was built.
const std::string manyEntries = ManyEntries();

class ShelltipTest : public CleanRegistry, public testing::WithParamInterface<Sample> {
protected:
    void SetUp() override {
        // The base class cleans first; the other way round it would wipe the registration just
        // made. TearDown mirrors this and unregisters before cleaning, so that regsvr32 finds a
        // complete registration and must return 0.
        CleanRegistry::SetUp();
        ASSERT_EQ(Regsvr32(BuiltDll(), false), 0u);
    }
    void TearDown() override {
        EXPECT_EQ(Regsvr32(BuiltDll(), true), 0u);
        CleanRegistry::TearDown();
    }
};

TEST_P(ShelltipTest, PrintsTheTipOfTheCoreAndNothingElse) {
    const Sample& sample = GetParam();
    const ScratchDir scratch;
    // Without content the path is formed but no file is written, which is how the missing file is
    // tested.
    const fs::path file = sample.content != nullptr ? scratch.Write(sample.file, sample.content)
                                                    : scratch.path() / sample.file;

    const ProcessResult result = Shelltip(Quoted(file.wstring()));
    const std::string expected = ExpectedTip(file);
    if (sample.mustContain == nullptr) {
        EXPECT_THAT(expected, IsEmpty());
        // Having no tip is an ordinary outcome with its own exit code, 1, and with nothing on
        // either stream. Usage errors return 2.
        EXPECT_EQ(result.exitCode, 1u);
        EXPECT_THAT(result.out, IsEmpty());
        EXPECT_THAT(result.err, IsEmpty());
    } else {
        // Guards the comparison below: if the core gave an empty tip, the two sides could agree
        // without showing anything.
        EXPECT_THAT(expected, HasSubstr(sample.mustContain));
        EXPECT_EQ(result.exitCode, 0u) << result.err;
        EXPECT_EQ(result.out, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, ShelltipTest,
    testing::Values(
        Sample{"M3u", L"list.m3u", "#EXTM3U\r\n#EXTINF:185,First Artist - Opening\r\nfirst.mp3\r\n"
                                   "#EXTINF:-1,Radio Stream\r\nhttp://radio.example/stream\r\nplain.mp3\r\n",
               "First Artist - Opening"},
        Sample{"M3u8", L"utf8.m3u8", "#EXTM3U\n#EXTINF:242,\xC3\x84rtist \xE2\x80\x93 \xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F\n"
                                     "a.flac\n#EXTINF:61,\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\nb.flac\n",
               "\xC3\x84rtist \xE2\x80\x93 \xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F"},
        Sample{"Pls", L"radio.pls", "[playlist]\r\nNumberOfEntries=2\r\nFile1=one.mp3\r\nTitle1=Number One\r\n"
                                    "Length1=200\r\nFile2=http://radio.example/\r\nTitle2=Live\r\nLength2=-1\r\n"
                                    "Version=2\r\n",
               "Number One"},
        Sample{"UpperCaseExtension", L"LOUD.M3U", "#EXTINF:10,Shouted\nloud.mp3\n", "Shouted"},
        Sample{"LongList", L"long.m3u8", manyEntries.c_str(), "..."},
        Sample{"PlsWithoutEntries", L"empty.pls", "[playlist]\r\nNumberOfEntries=0\r\n", nullptr},
        Sample{"MissingFile", L"missing.m3u", nullptr, nullptr}),
    SampleName);

TEST_F(CleanRegistry, ShelltipFindsNoHandlerWithoutRegistration) {
    const ScratchDir scratch;
    const fs::path file = scratch.Write(L"list.m3u", "#EXTINF:10,Title\nfile.mp3\n");
    ASSERT_EQ(Regsvr32(BuiltDll(), false), 0u);
    // Proves that this file yields a tip while the DLL is registered, so the exit code 1 further
    // down can only come from the missing registration.
    ASSERT_EQ(Shelltip(Quoted(file.wstring())).exitCode, 0u);
    ASSERT_EQ(Regsvr32(BuiltDll(), true), 0u);

    const ProcessResult result = Shelltip(Quoted(file.wstring()));
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_THAT(result.out, IsEmpty());
    EXPECT_THAT(result.err, IsEmpty());
}

TEST_F(CleanRegistry, ShelltipUsageErrorsGoToStandardError) {
    // No argument, two files, and one empty file name. Nothing is registered here, so the usage
    // check must not depend on finding a handler.
    for (const std::wstring& arguments : {std::wstring(), std::wstring(L"a.m3u b.m3u"), std::wstring(L"\"\"")}) {
        const ProcessResult result = Shelltip(arguments);
        EXPECT_EQ(result.exitCode, 2u) << testing::PrintToString(arguments);
        EXPECT_THAT(result.out, IsEmpty());
        EXPECT_THAT(result.err, HasSubstr("usage"));
    }
}

// ---- Per user ---------------------------------------------------------------

TEST_F(CleanRegistry, PerUserRegistrationGivesThePredefinedKeysBack) {
    Server server;
    // Called in this process on purpose. If DllInstall redirects the predefined keys while it
    // writes and fails to undo that, the probes below land in the user's hive; with regsvr32 the
    // effect would end with its process.
    ASSERT_EQ(server.Install(TRUE, L"user"), S_OK);
    // In the same process, HKCR and HKLM are the machine's again.
    regtest::WriteString(HKEY_CLASSES_ROOT, L"Zembrovast.RootProbe", L"", L"probe");
    regtest::WriteString(HKEY_LOCAL_MACHINE, L"Software\\Zembrovast.RootProbe", L"", L"probe");
    // A new key written through HKCR is stored under HKLM\Software\Classes, so it must be found
    // there and not below HKCU, where a redirection still in force would have put it.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\Zembrovast.RootProbe"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Classes\\Zembrovast.RootProbe"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Zembrovast.RootProbe"));
    regtest::DeleteTree(HKEY_CLASSES_ROOT, L"Zembrovast.RootProbe");
    regtest::DeleteTree(HKEY_LOCAL_MACHINE, L"Software\\Zembrovast.RootProbe");
    EXPECT_EQ(server.Install(FALSE, L"user"), S_OK);
}

struct CommandLine {
    const char* name;
    const wchar_t* text;  // null: no command line at all
    // False means E_INVALIDARG for installing and for removing alike, with both hives left as they
    // were.
    bool accepted;
};

std::string CommandLineName(const testing::TestParamInfo<CommandLine>& info) { return info.param.name; }

class DllInstallCommandLine : public CleanRegistry, public testing::WithParamInterface<CommandLine> {};

TEST_P(DllInstallCommandLine, OnlyUserInAnyLetterCaseIsAccepted) {
    const CommandLine& line = GetParam();
    Server server;
    if (line.accepted) {
        ASSERT_EQ(server.Install(TRUE, line.text), S_OK);
        EXPECT_EQ(ScriptState(UserHive), ExpectedScriptRows(UserHive, server.ModulePath()));
        ASSERT_EQ(server.Install(FALSE, line.text), S_OK);
        // Removal has to accept the same spelling as installation; otherwise a user who installed
        // with USER could not take it back the same way.
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, UserHive.classesPath + ClassKey));
        return;
    }
    // Refused in either direction, with registrations in both hives that
    // must survive the attempt.
    ASSERT_EQ(server.Register(), S_OK);
    ASSERT_EQ(server.Install(TRUE, L"user"), S_OK);
    const Snapshot machineBefore = StateOf(MachineHive);
    const Snapshot userBefore = StateOf(UserHive);
    // Removal is tried first, while both registrations are complete. Treating a missing or unknown
    // text as a default would delete one of them and show in the snapshots.
    EXPECT_EQ(server.Install(FALSE, line.text), E_INVALIDARG);
    EXPECT_EQ(server.Install(TRUE, line.text), E_INVALIDARG);
    EXPECT_EQ(StateOf(MachineHive), machineBefore);
    EXPECT_EQ(StateOf(UserHive), userBefore);
    EXPECT_EQ(server.Install(FALSE, L"user"), S_OK);
    EXPECT_EQ(server.Unregister(), S_OK);
}

// The refused texts are near misses: use and users catch a comparison of the beginning alone, the
// spaces and quotes catch trimming, and machine makes sure that the other scope has no word of its
// own.
INSTANTIATE_TEST_SUITE_P(Cases, DllInstallCommandLine,
                         testing::Values(CommandLine{"User", L"user", true}, CommandLine{"UpperCase", L"USER", true},
                                         CommandLine{"MixedCase", L"uSeR", true},
                                         CommandLine{"NoCommandLine", nullptr, false},
                                         CommandLine{"Empty", L"", false}, CommandLine{"Machine", L"machine", false},
                                         CommandLine{"LeadingSpace", L" user", false},
                                         CommandLine{"TrailingSpace", L"user ", false},
                                         CommandLine{"Switch", L"/user", false}, CommandLine{"Longer", L"users", false},
                                         CommandLine{"Shorter", L"use", false},
                                         CommandLine{"Quoted", L"\"user\"", false}),
                         CommandLineName);

}  // namespace
