#include "shell/playlist_shell.h"

#include "playlist/playlist_info.h"

HRESULT WINAPI CPlaylistShell::UpdateRegistry(BOOL bRegister) noexcept {
    return g_module.UpdateRegistryFromResource(RegistryScriptId, bRegister);
}

// IUnknown answers with the first face, so every face yields one identity.
// IPersist is deliberately absent although IPersistFile derives from it.
const QITAB* CPlaylistShell::GetInterfaceMap() noexcept {
    static const QITAB map[] = {
        QITABENTMULTI2(CPlaylistShell, IID_IPlaylistShell, IPlaylistShell),
        QITABENTMULTI2(CPlaylistShell, IID_IQueryInfo, IQueryInfo),
        QITABENTMULTI2(CPlaylistShell, IID_IPersistFile, IPersistFile),
        QITABENTMULTI2(CPlaylistShell, IID_IDispatch, IPlaylistShell),
        {nullptr, 0},
    };
    return map;
}

CString CPlaylistShell::TipTextForPath(const CString& path) { return ::TipTextForPath(path.GetString()); }
