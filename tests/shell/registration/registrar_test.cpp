// The registrar on its own: reading scripts, and running them against the
// real registry (a scratch tree under HKCU, and the module's script) with a
// registry layer that can make one chosen call fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "server_names.h"
#include "shell/registrar.h"
#include "tests/support/registry.h"

using regtest::KeyExists;
using regtest::ReadValue;
using testing::Contains;
using testing::ElementsAre;

namespace {

// Tests script reading and running in rising scope: variable expansion and parsing alone, then
// scripts run in a scratch tree, then scripts from the test program's resources, and last the
// module's script in HKCR and HKLM. Most runs hand CRegObject a ScriptedRegistry, which logs the
// calls, passes them on to the real registry and can refuse a chosen one, so a test can check both
// the keys left behind and the way taken to them. The fixtures clean up before and after a test,
// and afterwards require as many closes as successful opens.
constexpr wchar_t Scratch[] = L"Software\\ZembrovastTests";

// A script body placed under HKCU\Software\ZembrovastTests.
std::wstring InScratch(const std::wstring& body) {
    // NoRemove on both outer keys lets a remove run pass through them without deleting them.
    // InScratch(L"A") gives HKCU { NoRemove Software { NoRemove ZembrovastTests { A } } }.
    return L"HKCU { NoRemove Software { NoRemove ZembrovastTests { " + body + L" } } }";
}

std::wstring ScratchPath(const std::wstring& path) { return std::wstring(Scratch) + L"\\" + path; }

// A missing value gives nullopt, which differs from a value that is there but empty; an empty name
// reads the key's default value. A type other than REG_SZ fails the test here but still returns
// the data, so callers compare text alone.
std::optional<std::wstring> ScratchString(const std::wstring& path, const std::wstring& name) {
    const auto value = ReadValue(HKEY_CURRENT_USER, ScratchPath(path), name);
    if (!value) return std::nullopt;
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ)) << "value " << testing::PrintToString(name);
    return value->data;
}

bool ScratchKeyExists(const std::wstring& path) { return KeyExists(HKEY_CURRENT_USER, ScratchPath(path)); }

// Gives the HRESULT form of a registry status, to compare with what the registrar returns:
// ERROR_ACCESS_DENIED, 5, becomes 0x80070005.
HRESULT Win32(LSTATUS status) { return HRESULT_FROM_WIN32(static_cast<unsigned long>(status)); }

// ---- Reading -------------------------------------------------------------

struct ExpansionCase {
    const wchar_t* text;
    const wchar_t* expanded;  // null: rejected
};

class ExpandVariablesTest : public testing::TestWithParam<ExpansionCase> {};

TEST_P(ExpandVariablesTest, ReplacesKnownNamesAndRejectsTheRest) {
    // Three kinds of variable text: one with its quotes already doubled, one empty, and one that
    // itself looks like a variable.
    const ScriptVariables variables = {{L"Module", L"C:\\it''s\\z.dll"}, {L"APPID", L""}, {L"Loop", L"%Module%"}};
    std::wstring expanded;
    const HRESULT hr = ExpandVariables(GetParam().text, variables, expanded);
    // For a rejected text the code alone is compared; nothing is asserted about what the output
    // string then holds.
    if (GetParam().expanded == nullptr) {
        EXPECT_EQ(hr, E_REGISTRY_SCRIPT);
    } else {
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(expanded, GetParam().expanded);
    }
}

// A doubled percent sign stands for one literal sign, so "100%% sure" loses one and "%%%%" comes
// out as two. A sign without a partner is rejected, whether it stands alone, follows a number as
// in "50% off", or opens a name that does not close as in "%Module".
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandVariablesTest,
    testing::Values(ExpansionCase{L"a %Module% b", L"a C:\\it''s\\z.dll b"},
                    ExpansionCase{L"'%MODULE%'", L"'C:\\it''s\\z.dll'"},  // names without regard to case
                    ExpansionCase{L"[%APPID%]", L"[]"},
                    ExpansionCase{L"100%% sure", L"100% sure"},
                    ExpansionCase{L"%%%%", L"%%"},
                    ExpansionCase{L"%Loop%", L"%Module%"},  // a variable's text is not read again
                    ExpansionCase{L"no variables", L"no variables"},
                    ExpansionCase{L"%Unknown%", nullptr},
                    ExpansionCase{L"50% off", nullptr},
                    ExpansionCase{L"%", nullptr},
                    ExpansionCase{L"%Module", nullptr}));

TEST(DoubledQuotes, DoublesEachQuoteAndNothingElse) {
    // Four quotes go in and eight come out; the pair after x becomes four, since a quote that is
    // already doubled gets no special treatment.
    EXPECT_EQ(DoubledQuotes(L"C:\\it's\\'x''\\a.dll"), L"C:\\it''s\\''x''''\\a.dll");
    EXPECT_EQ(DoubledQuotes(L"plain"), L"plain");
    EXPECT_EQ(DoubledQuotes(L""), L"");
}

// Parses a script that is expected to be good. A failure is recorded together with the script but
// does not end the test, so callers must assert the number of roots before they index into them.
std::vector<ScriptRoot> Parse(const std::wstring& script, const ScriptVariables& variables = {}) {
    std::vector<ScriptRoot> roots;
    EXPECT_EQ(ParseRegistryScript(script, variables, roots), S_OK) << testing::PrintToString(script);
    return roots;
}

TEST(ParseRegistryScript, NestedBlocksKeepTheirShapeAndOrder) {
    // Line breaks and tabs separate tokens just as the single spaces in the other scripts do. Two
    // root blocks follow each other, and an empty block and a key without a block both appear.
    const auto roots = Parse(
        L"HKCR\r\n{\r\n\tNoRemove Outer = s 'outer'\r\n\t{\r\n\t\tForceRemove Inner\r\n\t\t{\r\n"
        L"\t\t\tval First = s '1'\r\n\t\t\tLeaf = s 'leaf'\r\n\t\t\tval Second = s '2'\r\n\t\t}\r\n"
        L"\t\tEmpty { }\r\n\t}\r\n\tPlain\r\n}\r\nHKLM { Machine }");
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0].key, HKEY_CLASSES_ROOT);
    EXPECT_EQ(roots[1].key, HKEY_LOCAL_MACHINE);
    ASSERT_EQ(roots[0].entries.size(), 2u);

    const ScriptEntry& outer = roots[0].entries[0];
    EXPECT_EQ(outer.name, L"Outer");
    EXPECT_EQ(outer.flag, KeyFlag::NoRemove);
    EXPECT_TRUE(outer.hasData);
    EXPECT_EQ(outer.data, L"outer");
    ASSERT_EQ(outer.entries.size(), 2u);

    const ScriptEntry& inner = outer.entries[0];
    EXPECT_EQ(inner.name, L"Inner");
    EXPECT_EQ(inner.flag, KeyFlag::ForceRemove);
    // Inner has no "=", so it carries no data. This flag is what separates a key without a default
    // value from one whose default is an empty string.
    EXPECT_FALSE(inner.hasData);
    // Values and subkeys share one list in script order: Leaf, a key, stands between the values
    // First and Second, and only the kind tells them apart.
    ASSERT_EQ(inner.entries.size(), 3u);
    EXPECT_EQ(inner.entries[0].kind, ScriptEntry::Kind::Value);
    EXPECT_EQ(inner.entries[0].name, L"First");
    EXPECT_EQ(inner.entries[0].data, L"1");
    EXPECT_EQ(inner.entries[1].kind, ScriptEntry::Kind::Key);
    EXPECT_EQ(inner.entries[1].name, L"Leaf");
    EXPECT_EQ(inner.entries[1].data, L"leaf");
    EXPECT_EQ(inner.entries[2].name, L"Second");

    EXPECT_EQ(outer.entries[1].name, L"Empty");
    EXPECT_TRUE(outer.entries[1].entries.empty());
    EXPECT_EQ(roots[0].entries[1].name, L"Plain");
    EXPECT_EQ(roots[0].entries[1].flag, KeyFlag::None);
    ASSERT_EQ(roots[1].entries.size(), 1u);
    EXPECT_EQ(roots[1].entries[0].name, L"Machine");
}

TEST(ParseRegistryScript, QuotedTokensDoubleTheirQuotesAndAreNeverKeywords) {
    // In 'it''s ''quoted''' a doubled quote yields one quote, and of the three at the end the
    // first two form such a pair while the third closes the token. Quoting also takes away special
    // meaning, so 'NoRemove' and '{' become ordinary key names.
    const auto roots = Parse(
        L"HKCU { 'Shell Extensions' = s 'it''s ''quoted''' { val 'val' = s '' } 'NoRemove' { } '{'"
        L" noremove lower { VAL Upper = S 'x' } }");
    ASSERT_EQ(roots.size(), 1u);
    const auto& entries = roots[0].entries;
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, L"Shell Extensions");
    EXPECT_EQ(entries[0].data, L"it's 'quoted'");
    ASSERT_EQ(entries[0].entries.size(), 1u);
    // The first val is the keyword; the quoted one after it is the name of the value.
    EXPECT_EQ(entries[0].entries[0].kind, ScriptEntry::Kind::Value);
    EXPECT_EQ(entries[0].entries[0].name, L"val");
    // An empty quoted text still counts as data, so a register run writes an empty string here
    // instead of skipping the value.
    EXPECT_TRUE(entries[0].entries[0].hasData);
    EXPECT_EQ(entries[0].entries[0].data, L"");
    EXPECT_EQ(entries[1].name, L"NoRemove");
    EXPECT_EQ(entries[1].flag, KeyFlag::None);
    EXPECT_EQ(entries[2].name, L"{");
    // Keywords and the type letter without regard to case.
    EXPECT_EQ(entries[3].name, L"lower");
    EXPECT_EQ(entries[3].flag, KeyFlag::NoRemove);
    ASSERT_EQ(entries[3].entries.size(), 1u);
    EXPECT_EQ(entries[3].entries[0].kind, ScriptEntry::Kind::Value);
    EXPECT_EQ(entries[3].entries[0].data, L"x");
}

TEST(ParseRegistryScript, ModulePathWithQuotesSurvivesTheQuotedToken) {
    // Variables are put in before quotes are folded, so a bare quote in the path would close the
    // token early. The three quotes here are doubled to six on the way in and read back as three.
    const std::wstring path = L"C:\\Program Files\\it's 'here'\\Zembrovast.dll";
    const auto roots = Parse(L"HKCR { InprocServer32 = s '%MODULE%' }", {{L"Module", DoubledQuotes(path)}});
    ASSERT_EQ(roots.size(), 1u);
    ASSERT_EQ(roots[0].entries.size(), 1u);
    EXPECT_EQ(roots[0].entries[0].data, path);
}

TEST(ParseRegistryScript, EveryRootNameInShortAndLongForm) {
    const auto roots = Parse(
        L"HKCR { } HKEY_CLASSES_ROOT { } HKCU { } HKEY_CURRENT_USER { } HKLM { } HKEY_LOCAL_MACHINE { }"
        L" HKU { } HKEY_USERS { } HKCC { } HKEY_CURRENT_CONFIG { } hklm { }");
    // Blocks are not merged by hive: eleven blocks give eleven roots, although HKLM is named three
    // times. The lower-case one at the end shows that root names ignore case.
    std::vector<HKEY> keys;
    for (const ScriptRoot& root : roots) keys.push_back(root.key);
    EXPECT_THAT(keys, ElementsAre(HKEY_CLASSES_ROOT, HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_CURRENT_USER,
                                  HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_USERS, HKEY_CURRENT_CONFIG,
                                  HKEY_CURRENT_CONFIG, HKEY_LOCAL_MACHINE));
}

TEST(ParseRegistryScript, EmptyScriptHasNoBlocks) {
    EXPECT_TRUE(Parse(L"").empty());
    EXPECT_TRUE(Parse(L" \r\n\t ").empty());
}

class MalformedScriptTest : public testing::TestWithParam<const wchar_t*> {};

TEST_P(MalformedScriptTest, IsRejected) {
    // The list must stay empty on rejection, even where a good block comes before the bad part, as
    // in "HKCR { } HKLM". A caller therefore cannot run the first half of a broken script.
    std::vector<ScriptRoot> roots;
    EXPECT_EQ(ParseRegistryScript(GetParam(), {{L"Module", L"m"}}, roots), E_REGISTRY_SCRIPT);
    EXPECT_TRUE(roots.empty());
}

// Many rows are one step away from a good script. In 'x''} the doubled quote does not close the
// token, which then runs to the end of the text. In 'A'B something follows the closing quote
// directly. %Module%\x expands to m\x, so a backslash that arrives through a variable is refused
// like one written in the script.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedScriptTest,
    testing::Values(
        // Blocks that do not close or do not open.
        L"HKCR", L"HKCR {", L"HKCR { A", L"HKCR { A {", L"HKCR { A { }", L"HKCR }", L"HKCR { } }", L"{ }",
        L"HKCR { } HKLM",
        // Root names.
        L"HKXX { }", L"'HKCR' { }", L"HKCR\\Software { }", L"Software { }",
        // Data: "=" "s" and a quoted text, nothing else.
        L"HKCR { A = }", L"HKCR { A = s }", L"HKCR { A = s unquoted }", L"HKCR { A = d '1' }",
        L"HKCR { A = 's' 'x' }", L"HKCR { A = s 'x' = s 'y' }", L"HKCR { = s 'x' }",
        // Quotes.
        L"HKCR { A = s 'open }", L"HKCR { 'A'B }", L"HKCR { A'B }", L"HKCR { A = s 'x''}",
        // Key names: one key each, never empty, never a keyword.
        L"HKCR { A\\B }", L"HKCR { 'A\\B' }", L"HKCR { '' }", L"HKCR { %Module%\\x }", L"HKCR { NoRemove }",
        L"HKCR { NoRemove { } }", L"HKCR { ForceRemove NoRemove A }", L"HKCR { NoRemove val }",
        L"HKCR { Delete A }",
        // Values: only inside a key, with a name and string data.
        L"HKCR { val V = s 'x' }", L"HKCR { A { val = s 'x' } }", L"HKCR { A { val V s 'x' } }",
        L"HKCR { A { val V = s } }", L"HKCR { A { val V } }", L"HKCR { A { NoRemove val V = s 'x' } }",
        L"HKCR { A { val { = s 'x' } }",
        // Variables.
        L"HKCR { %Unknown% }", L"HKCR { A = s '100%' }"));

// The root block does not count towards the depth: a depth of 2 gives HKCU { K { K { } } }.
std::wstring NestedKeys(int depth) {
    std::wstring script = L"HKCU { ";
    for (int i = 0; i < depth; ++i) script += L"K { ";
    for (int i = 0; i < depth; ++i) script += L"} ";
    return script + L"}";
}

TEST(ParseRegistryScript, NestingStopsWhereTheRegistryDoes) {
    std::vector<ScriptRoot> roots;
    // 512 levels are accepted and 513 are one too many. The last case asks that the depth be
    // checked while reading, since a reader that first went down 100000 levels by recursion could
    // run out of stack.
    EXPECT_EQ(ParseRegistryScript(NestedKeys(512), {}, roots), S_OK);
    EXPECT_EQ(ParseRegistryScript(NestedKeys(513), {}, roots), E_REGISTRY_SCRIPT);
    EXPECT_EQ(ParseRegistryScript(NestedKeys(100000), {}, roots), E_REGISTRY_SCRIPT);
}

// ---- Running -------------------------------------------------------------

enum class Op { Open, Create, SetValue, DeleteValue, CountSubkeys, DeleteKey, DeleteTree };

struct Call {
    Op op;
    std::wstring name;
    // Called and IndexOf search the log with this comparison, so operation and name must both
    // match.
    bool operator==(const Call&) const = default;
};

// GoogleTest finds this function by its argument type when it prints a Call in a failed assertion.
// The array is indexed by the enumerator's value, so a new Op needs its name at the same position.
[[maybe_unused]] void PrintTo(const Call& call, std::ostream* out) {
    static const char* const names[] = {"Open", "Create", "SetValue", "DeleteValue", "CountSubkeys", "DeleteKey",
                                        "DeleteTree"};
    *out << names[static_cast<int>(call.op)] << "(" << testing::PrintToString(call.name) << ")";
}

// The real registry, with a log of the calls and one call made to fail: the
// operation on the key or value of the given name.
class ScriptedRegistry : public SystemRegistry {
public:
    // Holds the calls in the order they were made, refused ones included. CloseKey is counted
    // instead of logged.
    std::vector<Call> calls;
    // While this is empty no call is refused; failWith is the status a refused call returns.
    std::optional<Op> failOp;
    std::wstring failName;
    bool failWritableOpenOnly = false;  // Open: refuse only write access
    LSTATUS failWith = ERROR_ACCESS_DENIED;
    // Counts successful opens and creates. A difference from closed at the end of a test means a
    // key handle was leaked or closed once too often.
    int opened = 0;
    int closed = 0;

    // Holds one choice at a time, so a second call replaces the first. From here on it refuses
    // every call with that operation and name, not just the next one, which also affects a
    // take-back run that repeats the call.
    void FailOn(Op op, const std::wstring& name) {
        failOp = op;
        failName = name;
    }

    LSTATUS OpenKey(HKEY parent, const wchar_t* name, REGSAM access, HKEY* key) override {
        // The call is logged before the refusal is decided, so that a test can find the failing
        // call with IndexOf and look at what came after it.
        calls.push_back({Op::Open, name});
        // With failWritableOpenOnly set, an open is refused only when KEY_SET_VALUE is among the
        // rights asked for; a second try with read access then gets through to the real registry.
        if (Fails(Op::Open, name) && (!failWritableOpenOnly || (access & KEY_SET_VALUE) != 0)) return failWith;
        return Opened(SystemRegistry::OpenKey(parent, name, access, key));
    }
    LSTATUS CreateKey(HKEY parent, const wchar_t* name, HKEY* key) override {
        calls.push_back({Op::Create, name});
        if (Fails(Op::Create, name)) return failWith;
        return Opened(SystemRegistry::CreateKey(parent, name, key));
    }
    LSTATUS CloseKey(HKEY key) override {
        ++closed;
        return SystemRegistry::CloseKey(key);
    }
    LSTATUS SetStringValue(HKEY key, const wchar_t* name, const wchar_t* data) override {
        calls.push_back({Op::SetValue, name});
        return Fails(Op::SetValue, name) ? failWith : SystemRegistry::SetStringValue(key, name, data);
    }
    LSTATUS DeleteValue(HKEY key, const wchar_t* name) override {
        calls.push_back({Op::DeleteValue, name});
        return Fails(Op::DeleteValue, name) ? failWith : SystemRegistry::DeleteValue(key, name);
    }
    LSTATUS CountSubkeys(HKEY key, DWORD* count) override {
        // This call has no key name, so it is logged with an empty one. It does not ask Fails and
        // cannot be made to fail.
        calls.push_back({Op::CountSubkeys, L""});
        return SystemRegistry::CountSubkeys(key, count);
    }
    LSTATUS DeleteKey(HKEY parent, const wchar_t* name) override {
        calls.push_back({Op::DeleteKey, name});
        return Fails(Op::DeleteKey, name) ? failWith : SystemRegistry::DeleteKey(parent, name);
    }
    LSTATUS DeleteTree(HKEY parent, const wchar_t* name) override {
        calls.push_back({Op::DeleteTree, name});
        return Fails(Op::DeleteTree, name) ? failWith : SystemRegistry::DeleteTree(parent, name);
    }

    // Names are compared with their letter case, unlike in the registry, so a call made with
    // ".ext" does not answer a search for ".EXT".
    bool Called(Op op, const std::wstring& name) const {
        return std::find(calls.begin(), calls.end(), Call{op, name}) != calls.end();
    }
    // Index of the first such call, or -1.
    int IndexOf(Op op, const std::wstring& name, int from = 0) const {
        // Given the index of the refused call as the start, the search covers only what the
        // registrar did from the failure on, which is how tests tell the take-back from the first
        // pass.
        for (int i = from; i < static_cast<int>(calls.size()); ++i) {
            if (calls[i] == Call{op, name}) return i;
        }
        return -1;
    }

private:
    // An empty failOp equals no operation, so the default state refuses nothing. The name must
    // match in letter case too.
    bool Fails(Op op, const wchar_t* name) const { return failOp == op && failName == name; }
    LSTATUS Opened(LSTATUS status) {
        if (status == ERROR_SUCCESS) ++opened;
        return status;
    }
};

class ScratchTree : public testing::Test {
protected:
    // Wiping first as well as last keeps keys left by an interrupted run from deciding the next
    // test.
    void SetUp() override { regtest::DeleteTree(HKEY_CURRENT_USER, Scratch); }
    void TearDown() override {
        // Every handle the registrar opened, it closed.
        EXPECT_EQ(registry.opened, registry.closed);
        regtest::DeleteTree(HKEY_CURRENT_USER, Scratch);
    }

    // Both helpers build a new CRegObject, so no variables carry over from one run to the next;
    // the registry layer with its log and its chosen failure is shared.
    HRESULT Register(const std::wstring& body) { return CRegObject(registry).StringRegister(InScratch(body).c_str()); }
    HRESULT Remove(const std::wstring& body) { return CRegObject(registry).StringUnregister(InScratch(body).c_str()); }

    ScriptedRegistry registry;
};

TEST_F(ScratchTree, RegisterWritesKeysDefaultValuesAndNamedValuesAsStrings) {
    ASSERT_EQ(Register(L"App = s 'Application' { Sub { val Named = s 'named' val Empty = s '' } Bare }"), S_OK);
    EXPECT_EQ(ScratchString(L"App", L""), L"Application");
    EXPECT_EQ(ScratchString(L"App\\Sub", L"Named"), L"named");
    EXPECT_EQ(ScratchString(L"App\\Sub", L"Empty"), L"");
    // Sub has no "=" in the script, so no default value is written and the read gives nullopt, in
    // contrast to Empty just above, which exists with no text.
    EXPECT_EQ(ScratchString(L"App\\Sub", L""), std::nullopt);
    EXPECT_TRUE(ScratchKeyExists(L"App\\Bare"));
    EXPECT_EQ(ScratchString(L"App\\Bare", L""), std::nullopt);
}

TEST_F(ScratchTree, RegisterCreatesMissingKeysUnderTheirNameAsWritten) {
    ASSERT_EQ(Register(L"MiXeD.CaSe { .PlS }"), S_OK);
    // The registry finds keys without regard to case, so an existence check could not show how a
    // key was created; the spelling stored in the parent can.
    EXPECT_EQ(regtest::StoredSubkeyName(HKEY_CURRENT_USER, Scratch, L"mixed.case"), L"MiXeD.CaSe");
    EXPECT_EQ(regtest::StoredSubkeyName(HKEY_CURRENT_USER, ScratchPath(L"MiXeD.CaSe"), L".pls"), L".PlS");
}

TEST_F(ScratchTree, RegisterOpensAnExistingKeyAndKeepsWhatItHolds) {
    regtest::WriteString(HKEY_CURRENT_USER, ScratchPath(L".ext"), L"", L"old default");
    regtest::WriteString(HKEY_CURRENT_USER, ScratchPath(L".ext"), L"Content Type", L"audio/x-test");
    regtest::CreateKey(HKEY_CURRENT_USER, ScratchPath(L".ext\\OpenWithProgids"));

    // The script writes .EXT, which the registry takes for the .ext that already exists. Its
    // default value is replaced, while its other value and its subkey must survive.
    ASSERT_EQ(Register(L".EXT = s 'new default' { ShellEx }"), S_OK);
    EXPECT_EQ(ScratchString(L".ext", L""), L"new default");
    EXPECT_EQ(ScratchString(L".ext", L"Content Type"), L"audio/x-test");
    EXPECT_TRUE(ScratchKeyExists(L".ext\\OpenWithProgids"));
    EXPECT_TRUE(ScratchKeyExists(L".ext\\ShellEx"));
    // Opened under the name it already has, not created anew.
    EXPECT_EQ(regtest::StoredSubkeyName(HKEY_CURRENT_USER, Scratch, L".ext"), L".ext");
    EXPECT_FALSE(registry.Called(Op::Create, L".EXT"));
}

TEST_F(ScratchTree, RegisterOpensForReadingWhenWritingIsRefused) {
    // Only a key below a read-only one can be written to through it.
    regtest::CreateKey(HKEY_CURRENT_USER, ScratchPath(L"ReadOnly\\Child"));
    // ReadOnly exists but cannot be opened for writing. The registrar has to fall back to a read
    // handle, which is enough to reach Child, and must not take the refusal for a missing key and
    // try to create it.
    registry.FailOn(Op::Open, L"ReadOnly");
    registry.failWritableOpenOnly = true;
    ASSERT_EQ(Register(L"NoRemove ReadOnly { Child = s 'written below' }"), S_OK);
    EXPECT_EQ(ScratchString(L"ReadOnly\\Child", L""), L"written below");
    EXPECT_FALSE(registry.Called(Op::Create, L"ReadOnly"));
}

TEST_F(ScratchTree, ForceRemoveStartsTheKeyAfresh) {
    regtest::WriteString(HKEY_CURRENT_USER, ScratchPath(L"Class\\HandMade\\Deeper"), L"x", L"y");
    regtest::WriteString(HKEY_CURRENT_USER, ScratchPath(L"Class"), L"Stale", L"stale");
    // The nested key and the stale value are both left over from before. Without ForceRemove they
    // would stay, as the contents of .ext do in the test further up.
    ASSERT_EQ(Register(L"ForceRemove Class = s 'Fresh' { Kept = s 'k' }"), S_OK);
    EXPECT_EQ(ScratchString(L"Class", L""), L"Fresh");
    EXPECT_EQ(ScratchString(L"Class\\Kept", L""), L"k");
    EXPECT_FALSE(ScratchKeyExists(L"Class\\HandMade"));
    EXPECT_EQ(ScratchString(L"Class", L"Stale"), std::nullopt);
}

TEST_F(ScratchTree, ForceRemoveOfAMissingKeyIsNoError) {
    EXPECT_EQ(Register(L"ForceRemove Class = s 'Fresh'"), S_OK);
    EXPECT_EQ(ScratchString(L"Class", L""), L"Fresh");
}

TEST_F(ScratchTree, RemoveTakesBackExactlyWhatTheScriptNames) {
    const std::wstring script =
        L"Ours = s 'x' { val Named = s 'n' Child = s 'c' } NoRemove Shared { Handler = s 'h' val Mark = s 'm' }"
        L" NoRemove EmptyNoRemove";
    // The three top keys cover three outcomes: Ours goes with its contents, Shared stays but loses
    // the Handler and Mark that the script names, and EmptyNoRemove stays although nothing is left
    // in it.
    ASSERT_EQ(Register(script), S_OK);
    regtest::WriteString(HKEY_CURRENT_USER, ScratchPath(L"Shared"), L"Foreign", L"theirs");

    ASSERT_EQ(Remove(script), S_OK);
    EXPECT_FALSE(ScratchKeyExists(L"Ours"));
    EXPECT_TRUE(ScratchKeyExists(L"Shared"));
    EXPECT_FALSE(ScratchKeyExists(L"Shared\\Handler"));
    EXPECT_EQ(ScratchString(L"Shared", L"Mark"), std::nullopt);
    EXPECT_EQ(ScratchString(L"Shared", L"Foreign"), L"theirs");
    EXPECT_TRUE(ScratchKeyExists(L"EmptyNoRemove"));
}

TEST_F(ScratchTree, RemoveKeepsAKeyThatStillHasSubkeysAndDropsOneWithOnlyValues) {
    const std::wstring script = L"WithSubkey { Ours } WithValue { Ours }";
    ASSERT_EQ(Register(script), S_OK);
    // Subkeys decide whether a key without NoRemove may go, values do not: Theirs as a subkey
    // keeps WithSubkey alive, while Theirs as a value disappears together with WithValue.
    regtest::CreateKey(HKEY_CURRENT_USER, ScratchPath(L"WithSubkey\\Theirs"));
    regtest::WriteString(HKEY_CURRENT_USER, ScratchPath(L"WithValue"), L"Theirs", L"value");

    ASSERT_EQ(Remove(script), S_OK);
    EXPECT_TRUE(ScratchKeyExists(L"WithSubkey\\Theirs"));
    EXPECT_FALSE(ScratchKeyExists(L"WithSubkey\\Ours"));
    EXPECT_FALSE(ScratchKeyExists(L"WithValue"));
}

TEST_F(ScratchTree, RemoveSkipsAMissingKeyWithItsWholeBlock) {
    // The scratch key has to exist so that the run gets through the outer keys and Missing is the
    // first key it fails to find.
    regtest::CreateKey(HKEY_CURRENT_USER, Scratch);
    ASSERT_EQ(Remove(L"Missing { Inner { val V = s 'v' } } NoRemove AlsoMissing"), S_OK);
    EXPECT_FALSE(ScratchKeyExists(L"Missing"));
    EXPECT_FALSE(ScratchKeyExists(L"AlsoMissing"));
    // Inner must not even be tried: the whole block is passed over, instead of being walked with
    // its errors ignored.
    EXPECT_FALSE(registry.Called(Op::Open, L"Inner"));
    EXPECT_FALSE(registry.Called(Op::DeleteValue, L"V"));
    EXPECT_FALSE(registry.Called(Op::Create, L"Missing"));
}

TEST_F(ScratchTree, RemovingAMissingValueIsNoError) {
    regtest::CreateKey(HKEY_CURRENT_USER, ScratchPath(L"Key"));
    EXPECT_EQ(Remove(L"NoRemove Key { val NeverWritten = s 'x' }"), S_OK);
    // The logged call shows that the deletion was attempted and its "not found" answer accepted.
    EXPECT_TRUE(registry.Called(Op::DeleteValue, L"NeverWritten"));
}

TEST_F(ScratchTree, RemoveEndsAtAKeyThatExistsButCannotBeOpened) {
    const std::wstring script = L"Locked { Inner } Later";
    ASSERT_EQ(Register(script), S_OK);
    // Chosen only after registering, so that the setup above runs unhindered.
    registry.FailOn(Op::Open, L"Locked");
    // A missing key is skipped, but a key that refuses to open ends the run with its error. Later,
    // which comes after it in the script, is therefore not reached.
    EXPECT_EQ(Remove(script), Win32(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(ScratchKeyExists(L"Locked\\Inner"));
    EXPECT_TRUE(ScratchKeyExists(L"Later"));
}

TEST_F(ScratchTree, RemoveEndsAtAValueThatCannotBeDeleted) {
    const std::wstring script = L"First { val Stuck = s 's' } Later";
    ASSERT_EQ(Register(script), S_OK);
    registry.FailOn(Op::DeleteValue, L"Stuck");
    // The error ends the run at the value, so its key First is not deleted either, nor is Later.
    EXPECT_EQ(Remove(script), Win32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ScratchString(L"First", L"Stuck"), L"s");
    EXPECT_TRUE(ScratchKeyExists(L"Later"));
}

TEST_F(ScratchTree, RemoveReportsAKeyThatCannotBeDeleted) {
    ASSERT_EQ(Register(L"Stuck"), S_OK);
    registry.FailOn(Op::DeleteKey, L"Stuck");
    EXPECT_EQ(Remove(L"Stuck"), Win32(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(ScratchKeyExists(L"Stuck"));
}

TEST_F(ScratchTree, FailedBlockIsTakenBackAndEarlierBlocksStay) {
    registry.FailOn(Op::Create, L"Refused");
    // Both blocks name HKCU, yet they are separate units for the take-back. Refused fails in the
    // second one after Written was made and before After is reached, so SecondBlock is removed
    // again and FirstBlock is left standing.
    const std::wstring script = InScratch(L"FirstBlock { val V = s 'first' }") + L"\n" +
                                InScratch(L"SecondBlock = s 's' { Written { val W = s 'w' } Refused } After");
    EXPECT_EQ(CRegObject(registry).StringRegister(script.c_str()), Win32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ScratchString(L"FirstBlock", L"V"), L"first");
    EXPECT_FALSE(ScratchKeyExists(L"SecondBlock"));
    EXPECT_FALSE(registry.Called(Op::Create, L"After"));
    // The take-back ran over the failing block only.
    const int failed = registry.IndexOf(Op::Create, L"Refused");
    ASSERT_GE(failed, 0);
    EXPECT_GT(registry.IndexOf(Op::DeleteKey, L"Written", failed), failed);
    EXPECT_GT(registry.IndexOf(Op::DeleteKey, L"SecondBlock", failed), failed);
    // V belongs to the block that succeeded, so no attempt to delete it may follow the failure.
    EXPECT_EQ(registry.IndexOf(Op::DeleteValue, L"V", failed), -1);
}

TEST_F(ScratchTree, MalformedScriptChangesNothing) {
    // A good block stands before the bad name to show that the whole script is read before the
    // first registry call. Were blocks run as they are read, Written would already exist when the
    // error is found.
    const std::wstring script = InScratch(L"Written { val V = s 'v' }") + L" HKCU { Bad\\Name }";
    EXPECT_EQ(CRegObject(registry).StringRegister(script.c_str()), E_REGISTRY_SCRIPT);
    EXPECT_EQ(CRegObject(registry).StringUnregister(script.c_str()), E_REGISTRY_SCRIPT);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Scratch));
    EXPECT_TRUE(registry.calls.empty());
}

TEST_F(ScratchTree, VariablesAddedToTheRegistrarReachTheRegistry) {
    const std::wstring path = L"C:\\Users\\o'brien\\Zembrovast.dll";
    CRegObject registrar(registry);
    // The text is inserted into the script as given, so doubling the quotes is the caller's task;
    // the value read back has the single quote of the path again.
    ASSERT_EQ(registrar.AddReplacement(L"Module", DoubledQuotes(path).c_str()), S_OK);
    ASSERT_EQ(registrar.StringRegister(InScratch(L"Server = s '%MODULE%'").c_str()), S_OK);
    EXPECT_EQ(ScratchString(L"Server", L""), path);
    registrar.ClearReplacements();
    // Once the replacements are cleared, %MODULE% is an unknown name and the same script is
    // rejected.
    EXPECT_EQ(registrar.StringRegister(InScratch(L"Server = s '%MODULE%'").c_str()), E_REGISTRY_SCRIPT);
}

// ---- Scripts from resources ------------------------------------------------

class ResourceScript : public ScratchTree {
protected:
    // The test program's own module, whose resources supply the scripts.
    HMODULE self = GetModuleHandleW(nullptr);
};

TEST_F(ResourceScript, TextIsReadInTheThreadsAnsiCodePage) {
    // One resource is read twice under different thread locales. The byte 0xE9 is U+00E9 in code
    // page 1252 and U+0439 in 1251, so the last letter shows which page was used. The first run
    // relies on the thread starting with a locale whose ANSI page is 1252.
    const LCID original = GetThreadLocale();
    ASSERT_EQ(CRegObject(registry).ResourceRegister(self, 200, L"REGISTRY"), S_OK);
    EXPECT_EQ(ScratchString(L"Resource", L"Text"), L"caf\u00e9");  // 1252

    ASSERT_TRUE(SetThreadLocale(MAKELCID(MAKELANGID(LANG_RUSSIAN, SUBLANG_RUSSIAN_RUSSIA), SORT_DEFAULT)));
    const HRESULT hr = CRegObject(registry).ResourceRegister(self, 200, L"REGISTRY");
    // Put back before the assertion, which would otherwise leave the function with the Russian
    // locale still set for later tests.
    SetThreadLocale(original);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(ScratchString(L"Resource", L"Text"), L"caf\u0439");  // 1251
}

TEST_F(ResourceScript, TextEndsAtAZeroByte) {
    EXPECT_EQ(CRegObject(registry).ResourceRegister(self, 201, L"REGISTRY"), S_OK);
    EXPECT_TRUE(ScratchKeyExists(L"Resource"));
}

TEST_F(ResourceScript, MissingResourceGivesTheSystemsError) {
    // A missing name and a missing type give different system errors, and both come through as
    // HRESULTs. The empty log shows that no registry work starts without a script.
    EXPECT_EQ(CRegObject(registry).ResourceRegister(self, 999, L"REGISTRY"), Win32(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(CRegObject(registry).ResourceUnregister(self, 200, L"NOSUCHTYPE"), Win32(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_TRUE(registry.calls.empty());
}

TEST_F(ResourceScript, RunRegistryScriptGivesModuleModuleRawAndAppid) {
    wchar_t path[MAX_PATH];
    // GetModuleFileNameW returns the buffer size when it has to cut the path, so a smaller result
    // means the path is complete.
    ASSERT_LT(GetModuleFileNameW(self, path, MAX_PATH), static_cast<DWORD>(MAX_PATH));
    // The last argument chooses between registering and removing. No registry layer is passed in,
    // so these calls do not show up in the fixture's log.
    ASSERT_EQ(RunRegistryScript(self, 202, true), S_OK);
    EXPECT_EQ(ScratchString(L"Resource", L"Module"), path);
    EXPECT_EQ(ScratchString(L"Resource", L"Raw"), path);
    EXPECT_EQ(ScratchString(L"Resource", L"AppId"), L"");
    ASSERT_EQ(RunRegistryScript(self, 202, false), S_OK);
    EXPECT_FALSE(ScratchKeyExists(L"Resource"));
}

// ---- The module's script ---------------------------------------------------

using regtest::Approved;
using regtest::ClassKey;
using regtest::Clsid;
// Serves only as text for %MODULE%; nothing is loaded from it. It contains no quote, so it needs
// no doubling.
constexpr wchar_t FakeModule[] = L"C:\\Program Files\\Zembrovast\\Zembrovast.dll";

class ModuleScript : public testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override {
        EXPECT_EQ(registry.opened, registry.closed);
        Clean();
    }
    static void Clean() {
        for (const wchar_t* key : {ClassKey, L"Zembrovast.PlaylistShell", L"Zembrovast.PlaylistShell.1"}) {
            regtest::DeleteTree(HKEY_CLASSES_ROOT, key);
        }
        // Only ShellEx below the extension keys is deleted; the extension keys themselves stay.
        for (const wchar_t* extension : {L".PlS", L".M3U", L".M3U8"}) {
            regtest::DeleteTree(HKEY_CLASSES_ROOT, std::wstring(extension) + L"\\ShellEx");
        }
        HKEY key = nullptr;
        // Approved is a key that several programs share, so just the value named by Clsid is
        // removed. If the key cannot be opened, this step is passed over.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Approved, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, Clsid);
            RegCloseKey(key);
        }
    }
    HRESULT Run(bool registerMode) {
        CRegObject registrar(registry);
        EXPECT_EQ(registrar.AddReplacement(L"Module", FakeModule), S_OK);
        HMODULE self = GetModuleHandleW(nullptr);
        return registerMode ? registrar.ResourceRegister(self, 102, L"REGISTRY")
                            : registrar.ResourceUnregister(self, 102, L"REGISTRY");
    }

    ScriptedRegistry registry;
};

TEST_F(ModuleScript, FailureInTheHklmBlockKeepsHkcrAndTakesBackHklm) {
    // Clsid is the name of the value written under Approved, so the refusal strikes in the HKLM
    // block, when the HKCR block is already complete.
    registry.FailOn(Op::SetValue, Clsid);
    EXPECT_EQ(Run(true), Win32(ERROR_ACCESS_DENIED));

    // The HKCR block stays registered.
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, ClassKey, L"")->data, L"PlaylistShell Class");
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, std::wstring(ClassKey) + L"\\InprocServer32", L"")->data, FakeModule);
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, L".M3U8\\ShellEx\\{00021500-0000-0000-C000-000000000046}", L"")->data,
              Clsid);
    // The HKLM block was run again in remove mode: the value it meant to
    // write is deleted, its NoRemove keys stay.
    const int failed = registry.IndexOf(Op::SetValue, Clsid);
    ASSERT_GE(failed, 0);
    EXPECT_GT(registry.IndexOf(Op::DeleteValue, Clsid, failed), failed);
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, Approved, Clsid), std::nullopt);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, Approved));
    for (const wchar_t* key : {L"Approved", L"Shell Extensions", L"CurrentVersion", L"Windows", L"Software"}) {
        EXPECT_FALSE(registry.Called(Op::DeleteKey, key)) << testing::PrintToString(key);
    }
    // Nothing of HKCR was taken back.
    EXPECT_EQ(registry.IndexOf(Op::DeleteKey, L"InprocServer32", failed), -1);
}

TEST_F(ModuleScript, FailureInTheHkcrBlockLeavesNothingOfItAndSkipsHklm) {
    // This is the handler key below an extension, so the failure comes inside the HKCR block and
    // its take-back has to clear the class and ProgID keys as well.
    registry.FailOn(Op::Create, L"{00021500-0000-0000-C000-000000000046}");
    EXPECT_EQ(Run(true), Win32(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Zembrovast.PlaylistShell"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L".PlS\\ShellEx"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L".PlS"));  // NoRemove
    // The HKLM block starts by opening Software; no such call means the block was not begun.
    EXPECT_FALSE(registry.Called(Op::Open, L"Software"));
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, Approved, Clsid), std::nullopt);
}

TEST_F(ModuleScript, RegisterThenRemoveLeavesTheNoRemoveKeys) {
    ASSERT_EQ(Run(true), S_OK);
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, Approved, Clsid)->data, L"PlaylistShell Class");
    ASSERT_EQ(Run(false), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID"));
    // The extension key is marked NoRemove and stays, while ShellEx below it goes once it is
    // empty.
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L".M3U"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L".M3U\\ShellEx"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, Approved));
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, Approved, Clsid), std::nullopt);
}

}  // namespace
