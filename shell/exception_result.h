// The one translation of a caught exception into the HRESULT that a COM
// entry point returns: no exception may cross into the caller.
#pragma once

#include <windows.h>

#include <new>

#include "text/cstring.h"

// Call only inside a catch block: the exception being handled, as an HRESULT.
inline HRESULT CaughtExceptionResult() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const CAtlException& failure) {
        const auto hr = static_cast<HRESULT>(failure.m_hr);
        return FAILED(hr) ? hr : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

// work() as an HRESULT, whatever it throws.
template <class Work>
HRESULT ResultOf(Work&& work) noexcept {
    try {
        return work();
    } catch (...) {
        return CaughtExceptionResult();
    }
}
