// The registrar: reads a registry script whole, then applies it key by key.
#include "shell/registrar.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "shell/exception_result.h"

namespace {

// The registry nests keys at most this deep.
constexpr int MaxKeyDepth = 512;

// Call this straight after the call that failed, since a later API call may overwrite the thread's
// last error. E_FAIL covers a failure that set no code: HRESULT_FROM_WIN32(0) is S_OK and would
// read as success.
HRESULT LastErrorResult() noexcept {
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// The ordinal comparison does not depend on the user's locale, so keywords, root names and
// variable names match alike on every machine.
bool EqualNoCase(const std::wstring& text, const wchar_t* other) noexcept {
    return CompareStringOrdinal(text.c_str(), static_cast<int>(text.size()), other, -1, TRUE) == CSTR_EQUAL;
}

// ---- Reading -------------------------------------------------------------

struct Token {
    std::wstring text;
    // Tells a name such as 'val' in quotes from the bare word val; the parser takes only unquoted
    // tokens for keywords, symbols and root names.
    bool quoted = false;
};

bool IsSpace(wchar_t unit) noexcept {
    return unit == L' ' || unit == L'\t' || unit == L'\r' || unit == L'\n' || unit == L'\v' || unit == L'\f';
}

// A quoted token ends at a quote that is not doubled, and white space or the
// end of the text must follow it.
HRESULT ReadQuotedToken(const std::wstring& text, std::size_t& at, Token& token) {
    token.quoted = true;
    // On entry at stands on the opening quote, which the first step skips. The token 'it''s'
    // therefore yields it's, with at left just past the last quote.
    for (++at; at < text.size(); ++at) {
        if (text[at] != L'\'') {
            token.text += text[at];
        } else if (at + 1 < text.size() && text[at + 1] == L'\'') {
            token.text += L'\'';
            // Skips the second quote of the pair; otherwise the next pass would take it for the
            // closing one.
            ++at;
        } else {
            ++at;
            // Text glued to the closing quote, as in 'a'b, is refused rather than read as two
            // tokens.
            return at == text.size() || IsSpace(text[at]) ? S_OK : E_REGISTRY_SCRIPT;
        }
    }
    // The text ran out before a closing quote.
    return E_REGISTRY_SCRIPT;
}

// A plain token runs to the next white space; a quote inside one is a slip
// that would otherwise change the meaning of everything after it.
HRESULT ReadPlainToken(const std::wstring& text, std::size_t& at, Token& token) {
    token.quoted = false;
    for (; at < text.size() && !IsSpace(text[at]); ++at) {
        if (text[at] == L'\'') return E_REGISTRY_SCRIPT;
        token.text += text[at];
    }
    return S_OK;
}

// Each pass skips white space, then reads at least one unit or fails, so the loop comes to an end.
// Braces and = are ordinary plain tokens here and need white space around them: HKCR{ comes out as
// one token and later matches no root name.
HRESULT SplitTokens(const std::wstring& text, std::vector<Token>& tokens) {
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && IsSpace(text[at])) ++at;
        if (at == text.size()) return S_OK;
        Token token;
        const HRESULT hr = text[at] == L'\'' ? ReadQuotedToken(text, at, token) : ReadPlainToken(text, at, token);
        if (FAILED(hr)) return hr;
        tokens.push_back(std::move(token));
    }
}

struct RootName {
    const wchar_t* shortName;
    const wchar_t* longName;
    HKEY key;
};

const RootName RootNames[] = {
    {L"HKCR", L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {L"HKCU", L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {L"HKLM", L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {L"HKU", L"HKEY_USERS", HKEY_USERS},
    {L"HKCC", L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
};

// Words with a meaning of their own where a key name may stand. "Delete" is
// a form this registrar does not run; taking it for a key name would create
// a key where the script meant to delete one.
constexpr const wchar_t* Keywords[] = {L"val", L"NoRemove", L"ForceRemove", L"Delete"};

// A recursive descent over the token list. All the Read methods share the cursor next_: each
// starts at it and, on success, leaves it just past what it took. Nothing steps back, so the first
// failure ends the reading.
class ScriptParser {
public:
    explicit ScriptParser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    // A script without tokens gives no roots and S_OK. After a failure the roots already read are
    // still in the vector; ParseRegistryScript clears them.
    HRESULT ReadScript(std::vector<ScriptRoot>& roots) {
        while (!AtEnd()) {
            ScriptRoot root;
            const HRESULT hr = ReadRootBlock(root);
            if (FAILED(hr)) return hr;
            roots.push_back(std::move(root));
        }
        return S_OK;
    }

private:
    bool AtEnd() const noexcept { return next_ == tokens_.size(); }

    // False at the end of the tokens, so callers that need a token must still tell "another word"
    // from "no more words" with AtEnd.
    bool NextIs(const wchar_t* word) const noexcept {
        return !AtEnd() && !tokens_[next_].quoted && EqualNoCase(tokens_[next_].text, word);
    }

    bool NextIsSymbol(const wchar_t* symbol) const noexcept {
        return !AtEnd() && !tokens_[next_].quoted && tokens_[next_].text == symbol;
    }

    // Guards the places where a name is due. A name that equals a keyword or a symbol has to be
    // quoted in the script.
    bool NextIsKeywordOrSymbol() const noexcept {
        if (NextIsSymbol(L"{") || NextIsSymbol(L"}") || NextIsSymbol(L"=")) return true;
        for (const wchar_t* keyword : Keywords) {
            if (NextIs(keyword)) return true;
        }
        return false;
    }

    HRESULT Expect(const wchar_t* symbol) {
        if (!NextIsSymbol(symbol)) return E_REGISTRY_SCRIPT;
        ++next_;
        return S_OK;
    }

    // A root block: one of the root names, then a block of keys.
    HRESULT ReadRootBlock(ScriptRoot& root) {
        // ReadScript calls this only while tokens remain, so the index is valid.
        const Token& name = tokens_[next_];
        if (name.quoted) return E_REGISTRY_SCRIPT;
        for (const RootName& known : RootNames) {
            if (EqualNoCase(name.text, known.shortName) || EqualNoCase(name.text, known.longName)) {
                root.key = known.key;
            }
        }
        // The key starts as null and is set only by a match in RootNames, so null means an unknown
        // root.
        if (root.key == nullptr) return E_REGISTRY_SCRIPT;
        root.name = name.text;
        ++next_;
        // The root itself counts as depth 0, so the keys directly below it are at depth 1.
        return ReadBlock(root.entries, 0, false);
    }

    // "{" entries "}". Values belong to a key: a root block holds keys only.
    HRESULT ReadBlock(std::vector<ScriptEntry>& entries, int depth, bool valuesAllowed) {
        HRESULT hr = Expect(L"{");
        if (FAILED(hr)) return hr;
        while (!NextIsSymbol(L"}")) {
            // NextIsSymbol is false at the end too, so without this test a missing closing brace
            // would not be told from one more entry.
            if (AtEnd()) return E_REGISTRY_SCRIPT;
            ScriptEntry entry;
            if (NextIs(L"val")) {
                if (!valuesAllowed) return E_REGISTRY_SCRIPT;
                hr = ReadValue(entry);
            } else {
                hr = ReadKey(entry, depth + 1);
            }
            if (FAILED(hr)) return hr;
            entries.push_back(std::move(entry));
        }
        ++next_;
        return S_OK;
    }

    // "val" name "=" "s" 'text'
    HRESULT ReadValue(ScriptEntry& entry) {
        // Steps over the word val, which ReadBlock has already recognised.
        ++next_;
        entry.kind = ScriptEntry::Kind::Value;
        // An empty quoted name passes here, unlike in ReadKeyName: it is the name RegisterKey uses
        // for a key's default value.
        if (AtEnd() || NextIsKeywordOrSymbol()) return E_REGISTRY_SCRIPT;
        entry.name = tokens_[next_++].text;
        entry.hasData = true;
        return ReadStringData(entry.data);
    }

    // [NoRemove | ForceRemove] name ["=" "s" 'text'] ["{" entries "}"]
    HRESULT ReadKey(ScriptEntry& entry, int depth) {
        // Depth 512 is still accepted and 513 is refused. The limit also bounds the recursion
        // between ReadKey and ReadBlock, and that of the runner over the finished tree.
        if (depth > MaxKeyDepth) return E_REGISTRY_SCRIPT;
        entry.kind = ScriptEntry::Kind::Key;
        // At most one flag is taken. After NoRemove a following ForceRemove is left for
        // ReadKeyName, which refuses it as a keyword.
        if (NextIs(L"NoRemove")) {
            entry.flag = KeyFlag::NoRemove;
            ++next_;
        } else if (NextIs(L"ForceRemove")) {
            entry.flag = KeyFlag::ForceRemove;
            ++next_;
        }
        HRESULT hr = ReadKeyName(entry.name);
        if (FAILED(hr)) return hr;
        // Without = the entry keeps hasData false, and registration then leaves the key's default
        // value alone.
        if (NextIsSymbol(L"=")) {
            entry.hasData = true;
            hr = ReadStringData(entry.data);
            if (FAILED(hr)) return hr;
        }
        // Values are allowed from here down because the block belongs to a key. When no brace
        // follows, the next token stays unread and belongs to the enclosing block.
        return NextIsSymbol(L"{") ? ReadBlock(entry.entries, depth, true) : S_OK;
    }

    // A key name names one key: a backslash would reach past it, and an empty
    // name would stand for the parent itself.
    HRESULT ReadKeyName(std::wstring& name) {
        if (AtEnd() || NextIsKeywordOrSymbol()) return E_REGISTRY_SCRIPT;
        const Token& token = tokens_[next_++];
        if (token.text.empty() || token.text.find(L'\\') != std::wstring::npos) return E_REGISTRY_SCRIPT;
        name = token.text;
        return S_OK;
    }

    // "=" "s" 'text': string data is always quoted.
    HRESULT ReadStringData(std::wstring& data) {
        HRESULT hr = Expect(L"=");
        if (FAILED(hr)) return hr;
        // Strings are the one data type read; another type letter makes the script malformed.
        if (!NextIs(L"s")) return E_REGISTRY_SCRIPT;
        ++next_;
        if (AtEnd() || !tokens_[next_].quoted) return E_REGISTRY_SCRIPT;
        data = tokens_[next_++].text;
        return S_OK;
    }

    std::vector<Token> tokens_;
    // Index of the next unread token; it equals tokens_.size() once all are read.
    std::size_t next_ = 0;
};

// ---- Running -------------------------------------------------------------

// A key handle closed on every way out. A failed open leaves nothing to
// close, whatever the call wrote.
class OpenKey {
public:
    explicit OpenKey(RegistryAccess& registry) noexcept : registry_(registry) {}
    ~OpenKey() { Close(); }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    LSTATUS Open(HKEY parent, const wchar_t* name, REGSAM access) noexcept {
        HKEY key = nullptr;
        const LSTATUS status = registry_.OpenKey(parent, name, access, &key);
        return Take(status, key);
    }
    LSTATUS Create(HKEY parent, const wchar_t* name) noexcept {
        HKEY key = nullptr;
        const LSTATUS status = registry_.CreateKey(parent, name, &key);
        return Take(status, key);
    }
    HKEY get() const noexcept { return key_; }
    // Clearing the handle makes a second call harmless: RemoveKey closes early and the destructor
    // then finds nothing to do.
    void Close() noexcept {
        if (key_ != nullptr) registry_.CloseKey(key_);
        key_ = nullptr;
    }

private:
    // The key held before is given up even when the new call failed, so get() is null after a
    // failure. This lets RegisterKey and RemoveKey try several opens on one object.
    LSTATUS Take(LSTATUS status, HKEY key) noexcept {
        Close();
        if (status == ERROR_SUCCESS) key_ = key;
        return status;
    }

    RegistryAccess& registry_;
    HKEY key_ = nullptr;
};

// Walks the parsed tree with the open parent key in hand. RegisterEntries and RegisterKey call
// each other down the tree, as do RemoveEntries and RemoveKey; registering makes a key before its
// block, removing takes the block before its key.
class ScriptRunner {
public:
    explicit ScriptRunner(RegistryAccess& registry) noexcept : registry_(registry) {}

    // Block after block; a block that fails is taken back, the ones before it
    // stay.
    HRESULT RegisterRoots(const std::vector<ScriptRoot>& roots) {
        for (const ScriptRoot& root : roots) {
            const HRESULT hr = RegisterEntries(root.key, root.entries);
            if (FAILED(hr)) {
                // The result is dropped so that the caller gets the error that stopped the
                // registration. The walk covers the whole block, including entries never reached,
                // which works because missing keys and values count as removed.
                RemoveEntries(root.key, root.entries);
                return hr;
            }
        }
        return S_OK;
    }

    // Stops at the first root that fails; what was removed before it is not put back.
    HRESULT RemoveRoots(const std::vector<ScriptRoot>& roots) {
        for (const ScriptRoot& root : roots) {
            const HRESULT hr = RemoveEntries(root.key, root.entries);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

private:
    // A status of 0 becomes S_OK, so success needs no case of its own; ERROR_ACCESS_DENIED, which
    // is 5, becomes 0x80070005.
    static HRESULT Result(LSTATUS status) noexcept { return HRESULT_FROM_WIN32(static_cast<unsigned long>(status)); }

    HRESULT RegisterEntries(HKEY key, const std::vector<ScriptEntry>& entries) {
        for (const ScriptEntry& entry : entries) {
            const HRESULT hr = entry.kind == ScriptEntry::Kind::Value
                                   ? Result(registry_.SetStringValue(key, entry.name.c_str(), entry.data.c_str()))
                                   : RegisterKey(key, entry);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

    // Read-only is enough to reach the keys below; create only what is not
    // there.
    HRESULT RegisterKey(HKEY parent, const ScriptEntry& entry) {
        const wchar_t* name = entry.name.c_str();
        // The old tree has to go before the opens below, or they would find it and keep its
        // contents. On a first registration there is nothing to delete, so a missing key is no
        // error.
        if (entry.flag == KeyFlag::ForceRemove) {
            const LSTATUS status = registry_.DeleteTree(parent, name);
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return Result(status);
        }
        OpenKey key(registry_);
        LSTATUS status = key.Open(parent, name, KEY_READ | KEY_WRITE);
        // Any failed open leads to the next try, not just a missing key, so the error the caller
        // sees is the one from Create.
        if (status != ERROR_SUCCESS) status = key.Open(parent, name, KEY_READ);
        if (status != ERROR_SUCCESS) status = key.Create(parent, name);
        if (status != ERROR_SUCCESS) return Result(status);
        if (entry.hasData) {
            status = registry_.SetStringValue(key.get(), L"", entry.data.c_str());
            if (status != ERROR_SUCCESS) return Result(status);
        }
        // The key stays open until its whole block has run, since its handle is the parent for
        // those entries.
        return RegisterEntries(key.get(), entry.entries);
    }

    HRESULT RemoveEntries(HKEY key, const std::vector<ScriptEntry>& entries) {
        for (const ScriptEntry& entry : entries) {
            const HRESULT hr = entry.kind == ScriptEntry::Kind::Value ? RemoveValue(key, entry) : RemoveKey(key, entry);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

    HRESULT RemoveValue(HKEY key, const ScriptEntry& entry) {
        const LSTATUS status = registry_.DeleteValue(key, entry.name.c_str());
        // A value that is already gone counts as removed, so removal can be run again after a
        // partial one.
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : Result(status);
    }

    // A missing key takes its block with it; a key that still has subkeys
    // after its block holds something that is not ours and stays.
    HRESULT RemoveKey(HKEY parent, const ScriptEntry& entry) {
        const wchar_t* name = entry.name.c_str();
        OpenKey key(registry_);
        LSTATUS status = key.Open(parent, name, KEY_READ | KEY_WRITE);
        // A key that may not be written can still lead to entries below it. A missing key skips
        // this second try and ends in S_OK on the next line.
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) status = key.Open(parent, name, KEY_READ);
        if (status == ERROR_FILE_NOT_FOUND) return S_OK;
        if (status != ERROR_SUCCESS) return Result(status);

        // The block goes first, so that the count below sees only subkeys the script did not
        // remove. With NoRemove the block is still cleaned out and just the key itself is kept.
        const HRESULT hr = RemoveEntries(key.get(), entry.entries);
        if (FAILED(hr) || entry.flag == KeyFlag::NoRemove) return hr;

        DWORD subkeys = 0;
        // Only subkeys are counted: values the script does not name do not keep the key, and go
        // with it.
        status = registry_.CountSubkeys(key.get(), &subkeys);
        if (status != ERROR_SUCCESS) return Result(status);
        // Windows keeps a deleted key until its last handle is closed, so this handle is closed
        // before the deletion.
        key.Close();
        if (subkeys != 0) return S_OK;
        status = registry_.DeleteKey(parent, name);
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : Result(status);
    }

    RegistryAccess& registry_;
};

// The resource's bytes up to the first zero byte, if any, as the thread's
// ANSI code page has them.
HRESULT ReadScriptResource(HMODULE module, UINT id, const wchar_t* type, std::wstring& script) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (found == nullptr) return LastErrorResult();
    // The loaded resource needs no release; its memory belongs to the module and stays valid while
    // the module is loaded.
    HGLOBAL loaded = LoadResource(module, found);
    if (loaded == nullptr) return LastErrorResult();
    const DWORD size = SizeofResource(module, found);
    const char* bytes = static_cast<const char*>(LockResource(loaded));
    if (bytes == nullptr && size != 0) return LastErrorResult();

    // The size bounds the search, because resource text need not end in a zero byte.
    const int length = static_cast<int>(strnlen(bytes != nullptr ? bytes : "", size));
    script.clear();
    // MultiByteToWideChar treats a length of 0 as an error, so an empty script leaves here as a
    // success.
    if (length == 0) return S_OK;
    // The first call only measures. As the length is passed instead of -1, no terminating null is
    // counted or written.
    const int units = MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, length, nullptr, 0);
    if (units == 0) return LastErrorResult();
    script.resize(static_cast<std::size_t>(units));
    if (MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, length, script.data(), units) != units) {
        return LastErrorResult();
    }
    return S_OK;
}

}  // namespace

// With Module set to C:\a.dll, the text '%MODULE%' 50%% becomes 'C:\a.dll' 50%. Inserted text is
// not scanned again, so a percent sign inside a module's path stays as it is.
HRESULT ExpandVariables(const std::wstring& text, const ScriptVariables& variables, std::wstring& expanded) {
    expanded.clear();
    expanded.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != L'%') {
            expanded += text[at];
            continue;
        }
        const std::size_t end = text.find(L'%', at + 1);
        if (end == std::wstring::npos) return E_REGISTRY_SCRIPT;
        const std::wstring name = text.substr(at + 1, end - at - 1);
        // Moves to the closing percent sign; the loop's own step then goes past it. For %% that
        // sign is the very next unit and the name between is empty.
        at = end;
        if (name.empty()) {
            expanded += L'%';
            continue;
        }
        // The first match wins, so adding a name a second time does not replace its earlier text.
        const auto variable = std::find_if(variables.begin(), variables.end(),
                                           [&](const auto& known) { return EqualNoCase(name, known.first.c_str()); });
        if (variable == variables.end()) return E_REGISTRY_SCRIPT;
        expanded += variable->second;
    }
    return S_OK;
}

// The result is all or nothing: roots is emptied at the start, which covers a failure in the first
// two steps, and again when ReadScript fails after some blocks were read.
HRESULT ParseRegistryScript(const std::wstring& text, const ScriptVariables& variables,
                            std::vector<ScriptRoot>& roots) {
    roots.clear();
    std::wstring expanded;
    HRESULT hr = ExpandVariables(text, variables, expanded);
    if (FAILED(hr)) return hr;
    std::vector<Token> tokens;
    hr = SplitTokens(expanded, tokens);
    if (FAILED(hr)) return hr;
    hr = ScriptParser(std::move(tokens)).ReadScript(roots);
    if (FAILED(hr)) roots.clear();
    return hr;
}

// C:\it's\a.dll becomes C:\it''s\a.dll, which ReadQuotedToken turns back into the first form.
std::wstring DoubledQuotes(const std::wstring& text) {
    std::wstring doubled;
    doubled.reserve(text.size());
    for (const wchar_t unit : text) {
        doubled += unit;
        if (unit == L'\'') doubled += unit;
    }
    return doubled;
}

HRESULT ModuleFileName(HMODULE module, std::wstring& path) {
    wchar_t buffer[MAX_PATH];
    // On success the length leaves out the terminating null, so with MAX_PATH at 260 the longest
    // path that passes has 259 units.
    const DWORD length = GetModuleFileNameW(module, buffer, MAX_PATH);
    if (length == 0) return LastErrorResult();
    // A path that fills the buffer has been cut short.
    if (length >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    path.assign(buffer, length);
    return S_OK;
}

// Copying the strings may throw, and an exception that left a noexcept method would end the
// process, so the work runs inside ResultOf. The null test comes first because a wstring cannot be
// built from a null pointer.
HRESULT CRegObject::AddReplacement(const wchar_t* name, const wchar_t* text) noexcept {
    if (name == nullptr || text == nullptr) return E_INVALIDARG;
    return ResultOf([&] {
        variables_.emplace_back(name, text);
        return S_OK;
    });
}

HRESULT CRegObject::RunString(const wchar_t* script, bool registerMode) noexcept {
    if (script == nullptr) return E_INVALIDARG;
    return ResultOf([&] { return Run(script, registerMode); });
}

HRESULT CRegObject::RunResource(HMODULE module, UINT id, const wchar_t* type, bool registerMode) noexcept {
    return ResultOf([&] {
        std::wstring script;
        const HRESULT hr = ReadScriptResource(module, id, type, script);
        return FAILED(hr) ? hr : Run(script, registerMode);
    });
}

// Both modes parse the script into the same tree with the variables added so far; just the walk
// over it differs. Replacements must therefore be added before a script is run.
HRESULT CRegObject::Run(const std::wstring& script, bool registerMode) {
    std::vector<ScriptRoot> roots;
    const HRESULT hr = ParseRegistryScript(script, variables_, roots);
    if (FAILED(hr)) return hr;
    ScriptRunner runner(registry_);
    return registerMode ? runner.RegisterRoots(roots) : runner.RemoveRoots(roots);
}

HRESULT RunRegistryScript(HMODULE module, UINT resourceId, bool registerMode) {
    return ResultOf([&] {
        std::wstring path;
        HRESULT hr = ModuleFileName(module, path);
        if (FAILED(hr)) return hr;
        // The quotes are doubled because the script places the path inside a quoted token, where a
        // lone quote would end it early.
        const std::wstring quoted = DoubledQuotes(path);
        CRegObject registrar;
        hr = registrar.AddReplacement(L"Module", quoted.c_str());
        if (SUCCEEDED(hr)) hr = registrar.AddReplacement(L"Module_Raw", quoted.c_str());
        // APPID has to be defined even so, since ExpandVariables refuses a script that uses an
        // unknown name.
        if (SUCCEEDED(hr)) hr = registrar.AddReplacement(L"APPID", L"");
        if (FAILED(hr)) return hr;
        return registerMode ? registrar.ResourceRegister(module, resourceId, L"REGISTRY")
                            : registrar.ResourceUnregister(module, resourceId, L"REGISTRY");
    });
}
