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

}  // namespace regtest
