// The playlist infotip object: the generic infotip handler given the
// playlist tip as its text, with the class's identity and COM plumbing.
#pragma once

#include "shell/com_kit.h"
#include "shell/infotip.h"
#include "Zembrovast.h"

class CPlaylistShell : public CComObjectRootEx<CComSingleThreadModel>,
                       public CComCoClass<CPlaylistShell, &CLSID_PlaylistShell>,
                       public IDispatchImpl<IPlaylistShell, &IID_IPlaylistShell, &LIBID_ZEMBROVASTLib, 1, 0,
                                            CComTypeInfoHolder>,
                       public IFileInfotipImpl {
public:
    // The registry script resource that registers and removes the class.
    static constexpr UINT RegistryScriptId = 102;

    static HRESULT WINAPI UpdateRegistry(BOOL bRegister) noexcept;
    static const QITAB* GetInterfaceMap() noexcept;

    CString TipTextForPath(const CString& path) override;
};
