// A generic infotip handler: the shell hands it a path through IPersistFile
// and asks for the tip through IQueryInfo. The text comes from one virtual
// operation; this class only stores the path and carries the text back in a
// block from the shell's allocator. The IUnknown methods come from the
// kit's wrapper of the most derived class.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <shlobj.h>
#include <wrl/client.h>

#include "text/cstring.h"

class IFileInfotipImpl : public IPersistFile, public IQueryInfo {
public:
    IFileInfotipImpl() noexcept;
    IFileInfotipImpl(const IFileInfotipImpl&) = delete;
    IFileInfotipImpl& operator=(const IFileInfotipImpl&) = delete;

    // IPersistFile: only Load means anything to an infotip handler.
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override;
    HRESULT STDMETHODCALLTYPE IsDirty() override;
    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR pszFileName, DWORD dwMode) override;
    HRESULT STDMETHODCALLTYPE Save(LPCOLESTR pszFileName, BOOL fRemember) override;
    HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR pszFileName) override;
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* ppszFileName) override;

    virtual ~IFileInfotipImpl();

    // The tip of the file at path; empty when there is none. May throw.
    virtual CString TipTextForPath(const CString& path) = 0;

    // IQueryInfo
    HRESULT STDMETHODCALLTYPE GetInfoTip(DWORD dwFlags, LPWSTR* ppwszTip) noexcept override;
    HRESULT STDMETHODCALLTYPE GetInfoFlags(DWORD* pdwFlags) noexcept override;

protected:
    Microsoft::WRL::ComPtr<IMalloc> m_pMalloc;  // null when SHGetMalloc failed
    CString m_strFileName;
};
