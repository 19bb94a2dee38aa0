// Custom actions of the Windows Installer packages. The packages write the
// server's registry rows themselves, so nothing else tells Explorer that its
// infotip handlers changed.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>
#include <shlobj.h>

#include <string>

// After the files and rows are in place or gone, on install and on removal.
extern "C" UINT __stdcall NotifyShell(MSIHANDLE) {
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return ERROR_SUCCESS;
}

// HELPDIR as RegisterTypeLib writes it: the library's folder without the
// backslash that ends every directory property.
extern "C" UINT __stdcall SetTypeLibHelpDir(MSIHANDLE install) {
    std::wstring folder(MAX_PATH, L'\0');
    DWORD length = static_cast<DWORD>(folder.size());
    UINT result = MsiGetPropertyW(install, L"INSTALLDIR", folder.data(), &length);
    if (result == ERROR_MORE_DATA) {
        folder.resize(++length);
        result = MsiGetPropertyW(install, L"INSTALLDIR", folder.data(), &length);
    }
    if (result != ERROR_SUCCESS || length == 0) return ERROR_INSTALL_FAILURE;
    folder.resize(length);
    if (folder.back() == L'\\') folder.pop_back();
    return MsiSetPropertyW(install, L"TypeLibHelpDir", folder.c_str()) == ERROR_SUCCESS ? ERROR_SUCCESS
                                                                                     : ERROR_INSTALL_FAILURE;
}
