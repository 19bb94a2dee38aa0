#include "shell/playlist_shell.h"

#include "playlist/playlist_info.h"

HRESULT WINAPI CPlaylistShell::UpdateRegistry(BOOL bRegister) noexcept {
    return g_module.UpdateRegistryFromResource(RegistryScriptId, bRegister);
}

// IUnknown answers with the first face, so every face yields one identity.
// IPersist is deliberately absent although IPersistFile derives from it:
// GetClassID answers E_NOTIMPL, so a caller asking for IPersist alone would
// get a face that can tell it nothing, and the shell asks for IPersistFile.
const QITAB* CPlaylistShell::GetInterfaceMap() noexcept {
    static const QITAB map[] = {
        COM_KIT_QITAB_ENTRY(CPlaylistShell, IID_IPlaylistShell, IPlaylistShell),
        COM_KIT_QITAB_ENTRY(CPlaylistShell, IID_IQueryInfo, IQueryInfo),
        COM_KIT_QITAB_ENTRY(CPlaylistShell, IID_IPersistFile, IPersistFile),
        COM_KIT_QITAB_ENTRY(CPlaylistShell, IID_IDispatch, IPlaylistShell),
        {nullptr, 0},
    };
    return map;
}

CString CPlaylistShell::TipTextForPath(const CString& path) { return ::TipTextForPath(path.GetString()); }
