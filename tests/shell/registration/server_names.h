// The names under which the server registers, written out here rather than
// taken from the code under test, so that a change there shows as a failure.
#pragma once

namespace regtest {

constexpr wchar_t Clsid[] = L"{B03B2BE9-ED70-4A4B-870A-5E5F5AE091DF}";
constexpr wchar_t Libid[] = L"{08EBF2A2-871B-4DA2-85E0-28CD078B9CB4}";
constexpr wchar_t Iid[] = L"{CF6798F2-515A-4060-831F-2E480AFDBC84}";
constexpr wchar_t ClassKey[] = L"CLSID\\{B03B2BE9-ED70-4A4B-870A-5E5F5AE091DF}";
constexpr wchar_t TypeLibKey[] = L"TypeLib\\{08EBF2A2-871B-4DA2-85E0-28CD078B9CB4}";
constexpr wchar_t InterfaceKey[] = L"Interface\\{CF6798F2-515A-4060-831F-2E480AFDBC84}";
// IQueryInfo's IID: the shell's handler subkey under each extension.
constexpr wchar_t InfotipSubkey[] = L"{00021500-0000-0000-C000-000000000046}";
constexpr wchar_t Approved[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
constexpr const wchar_t* Extensions[] = {L".PlS", L".M3U", L".M3U8"};
constexpr const wchar_t* ProgIds[] = {L"Zembrovast.PlaylistShell.1", L"Zembrovast.PlaylistShell"};

// The property handlers, registered for the machine only.
struct PropertyClass {
    const wchar_t* clsid;
    const wchar_t* name;
    const wchar_t* progId;
    const wchar_t* versionIndependentProgId;
};
constexpr PropertyClass M3uProperties{L"{B6055FD0-5D6F-44B6-8A35-4462BB989243}", L"M3uProperties Class",
                                      L"Zembrovast.M3uProperties.1", L"Zembrovast.M3uProperties"};
constexpr PropertyClass PlsProperties{L"{0E0B2E60-5057-4092-9212-C7332D2A05BD}", L"PlsProperties Class",
                                      L"Zembrovast.PlsProperties.1", L"Zembrovast.PlsProperties"};
constexpr const PropertyClass* PropertyClasses[] = {&M3uProperties, &PlsProperties};
// Under HKLM; the property system reads no other hive's.
constexpr wchar_t PropertyHandlers[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers";
struct PropertyHandlerEntry {
    const wchar_t* extension;
    const PropertyClass* handler;
};
constexpr PropertyHandlerEntry PropertyHandlerEntries[] = {
    {L".m3u", &M3uProperties}, {L".m3u8", &M3uProperties}, {L".pls", &PlsProperties}};

}  // namespace regtest
