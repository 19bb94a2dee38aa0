#include "shell/infotip.h"

#include <cstring>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "COM text and CString share UTF-16 units");

IFileInfotipImpl::IFileInfotipImpl() noexcept {
    if (FAILED(SHGetMalloc(&m_pMalloc))) m_pMalloc.Reset();
}

// The allocator goes before the path, the reverse of the members' own order:
// the shell's reference is handed back while the object is still whole, since
// a release runs the shell's code, and the object's own text goes last.
IFileInfotipImpl::~IFileInfotipImpl() { m_pMalloc.Reset(); }

HRESULT IFileInfotipImpl::GetClassID(CLSID*) { return E_NOTIMPL; }

HRESULT IFileInfotipImpl::IsDirty() { return E_NOTIMPL; }

HRESULT IFileInfotipImpl::Load(LPCOLESTR pszFileName, DWORD) {
    try {
        if (pszFileName == nullptr)
            m_strFileName.Empty();
        else
            m_strFileName = reinterpret_cast<const char16_t*>(pszFileName);
        return S_OK;
    } catch (...) {
        // No room for the copy: forget the previous path rather than answer
        // later tips for a file the shell no longer asks about.
        m_strFileName.Empty();
        return E_OUTOFMEMORY;
    }
}

HRESULT IFileInfotipImpl::Save(LPCOLESTR, BOOL) { return E_NOTIMPL; }

HRESULT IFileInfotipImpl::SaveCompleted(LPCOLESTR) { return E_NOTIMPL; }

HRESULT IFileInfotipImpl::GetCurFile(LPOLESTR*) { return E_NOTIMPL; }

HRESULT IFileInfotipImpl::GetInfoTip(DWORD, LPWSTR* ppwszTip) noexcept {
    if (ppwszTip == nullptr) return E_POINTER;
    *ppwszTip = nullptr;
    // No exception may cross into the shell; any failure just means no tip.
    try {
        const CString text = TipTextForPath(m_strFileName);
        if (text.IsEmpty() || m_pMalloc == nullptr) return S_FALSE;
        const SIZE_T bytes = (static_cast<SIZE_T>(text.GetLength()) + 1) * sizeof(wchar_t);
        auto* block = static_cast<wchar_t*>(m_pMalloc->Alloc(bytes));
        if (block == nullptr) return S_FALSE;
        std::memcpy(block, text.GetString(), bytes);
        *ppwszTip = block;
        return S_OK;
    } catch (...) {
        return S_FALSE;
    }
}

HRESULT IFileInfotipImpl::GetInfoFlags(DWORD* pdwFlags) noexcept {
    if (pdwFlags == nullptr) return E_POINTER;
    *pdwFlags = 0;
    return E_NOTIMPL;
}
