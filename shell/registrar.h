// The registrar: runs a registry script in register or remove mode.
//
// The script's forms:
//
//   HKCR                                   a root block: HKCR, HKCU, HKLM, HKU, HKCC
//   {                                      or their HKEY_... names
//       NoRemove CLSID                     never deleted on removal
//       {
//           ForceRemove {...} = s 'Name'   deleted with all below it, then
//           {                              created afresh on registration
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'Apartment'
//               }
//           }
//       }
//   }
//
// Tokens are separated by white space. A quoted token runs to the next lone
// quote ('' stands for one quote); it is always a name or a text, never a
// keyword. %NAME% is replaced by the text of the variable NAME (names without
// regard to case), %% by one %, before the text is read at all: a variable's
// text therefore has its quotes doubled when it lands inside a quoted token.
//
// The whole script is read before the registry is touched, so a malformed
// script changes nothing.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/registry_access.h"

// What a malformed script gives: bad syntax, an unknown variable, a key name
// with a backslash, nesting deeper than the registry allows.
inline constexpr HRESULT E_REGISTRY_SCRIPT = static_cast<HRESULT>(0x8007000DL);  // ERROR_INVALID_DATA

enum class KeyFlag { None, NoRemove, ForceRemove };

struct ScriptEntry {
    enum class Kind { Key, Value };
    Kind kind = Kind::Key;
    std::wstring name;
    KeyFlag flag = KeyFlag::None;  // keys only
    bool hasData = false;          // a key's default value; always true for a value
    std::wstring data;
    std::vector<ScriptEntry> entries;  // keys only: the block, in script order
};

struct ScriptRoot {
    HKEY key = nullptr;
    std::wstring name;  // as written
    std::vector<ScriptEntry> entries;
};

using ScriptVariables = std::vector<std::pair<std::wstring, std::wstring>>;

// %NAME% and %% replaced; E_REGISTRY_SCRIPT for an unknown name or a lone %.
HRESULT ExpandVariables(const std::wstring& text, const ScriptVariables& variables, std::wstring& expanded);
// Expands and reads the whole script; E_REGISTRY_SCRIPT when it is malformed.
HRESULT ParseRegistryScript(const std::wstring& text, const ScriptVariables& variables,
                            std::vector<ScriptRoot>& roots);

// Each single quote doubled, so that the text survives inside a quoted token.
std::wstring DoubledQuotes(const std::wstring& text);

// The module's full path, taken with a buffer of MAX_PATH units: a path that
// fills it gives HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER).
HRESULT ModuleFileName(HMODULE module, std::wstring& path);

class CRegObject {
public:
    explicit CRegObject(RegistryAccess& registry) noexcept : registry_(registry) {}
    CRegObject() noexcept : CRegObject(systemRegistry_) {}
    CRegObject(const CRegObject&) = delete;
    CRegObject& operator=(const CRegObject&) = delete;

    HRESULT AddReplacement(const wchar_t* name, const wchar_t* text) noexcept;
    void ClearReplacements() noexcept { variables_.clear(); }

    HRESULT StringRegister(const wchar_t* script) noexcept { return RunString(script, true); }
    HRESULT StringUnregister(const wchar_t* script) noexcept { return RunString(script, false); }
    // The script is the resource's text in the thread's ANSI code page.
    HRESULT ResourceRegister(HMODULE module, UINT id, const wchar_t* type) noexcept {
        return RunResource(module, id, type, true);
    }
    HRESULT ResourceUnregister(HMODULE module, UINT id, const wchar_t* type) noexcept {
        return RunResource(module, id, type, false);
    }

private:
    HRESULT RunString(const wchar_t* script, bool registerMode) noexcept;
    HRESULT RunResource(HMODULE module, UINT id, const wchar_t* type, bool registerMode) noexcept;
    HRESULT Run(const std::wstring& script, bool registerMode);

    static inline SystemRegistry systemRegistry_;
    RegistryAccess& registry_;
    ScriptVariables variables_;
};

// Runs the module's REGISTRY script with the variables Module and Module_Raw
// (the module's path, quotes doubled) and APPID (empty).
HRESULT RunRegistryScript(HMODULE module, UINT resourceId, bool registerMode);
