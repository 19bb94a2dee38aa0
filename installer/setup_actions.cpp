// Custom actions of the Windows Installer packages. The packages write the
// server's registry rows themselves, so nothing else tells Explorer that its
// infotip handlers changed.
#include <windows.h>
#include <msi.h>
#include <shlobj.h>

// After the files and rows are in place or gone, on install and on removal.
extern "C" UINT __stdcall NotifyShell(MSIHANDLE) {
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return ERROR_SUCCESS;
}
