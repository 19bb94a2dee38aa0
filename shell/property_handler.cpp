#include "shell/property_handler.h"

#include <propkey.h>

#include "platform/platform.h"
#include "shell/exception_result.h"

namespace {

// A caller in C may pass a null key through the reference, whose address
// the compiler would otherwise take for never null and drop the check.
const PROPERTYKEY* AddressOf(REFPROPERTYKEY key) noexcept {
    const PROPERTYKEY* address = &key;
    __asm__("" : "+r"(address));
    return address;
}

constexpr ULONGLONG UnitsPerSecond = 10000000;  // System.Media.Duration counts 100 ns

// The tip's total of the stream's bytes, read up to the size the stream
// gives for itself now.
HRESULT ReadTotal(PlaylistKind kind, IStream* stream, TipTotal& total) noexcept {
    STATSTG stat{};
    const HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) return hr;
    // A stream that names itself anyway hands over the name's block.
    if (stat.pwcsName != nullptr) CoTaskMemFree(stat.pwcsName);
    return ResultOf([&] {
        platform::StreamSource source(stream, stat.cbSize.QuadPart);
        PlaylistInfo info;
        info.Read(kind, source);
        // A read that failed ends the text early: what was read is not the tip's.
        if (source.Failure() != 0) return static_cast<HRESULT>(source.Failure());
        total = info.ShownTotal();
        return S_OK;
    });
}

}  // namespace

HRESULT PlaylistProperties::Initialize(IStream* stream, DWORD mode) noexcept {
    if (stream == nullptr) return E_INVALIDARG;
    if ((mode & (STGM_WRITE | STGM_READWRITE)) != 0) return STG_E_ACCESSDENIED;
    // One caller takes the object from Fresh to Reading; until it is Ready
    // nobody else touches the values, so readers need no lock to wait on,
    // and an Initialize holds none that readers could keep from it.
    State fresh = State::Fresh;
    if (!state_.compare_exchange_strong(fresh, State::Reading, std::memory_order_acquire)) {
        return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
    }
    TipTotal total;
    const HRESULT hr = ReadTotal(kind_, stream, total);
    if (FAILED(hr)) {
        state_.store(State::Fresh, std::memory_order_release);
        return hr;
    }
    hasDuration_ = total.shown;
    duration_ = total.shown ? static_cast<ULONGLONG>(total.seconds) * UnitsPerSecond : 0;
    state_.store(State::Ready, std::memory_order_release);
    return S_OK;
}

HRESULT PlaylistProperties::GetCount(DWORD* count) noexcept {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    if (!IsReady()) return E_UNEXPECTED;
    *count = hasDuration_ ? 1 : 0;
    return S_OK;
}

HRESULT PlaylistProperties::GetAt(DWORD index, PROPERTYKEY* key) noexcept {
    if (key == nullptr) return E_POINTER;
    *key = PROPERTYKEY{};
    if (!IsReady()) return E_UNEXPECTED;
    if (!hasDuration_ || index != 0) return E_INVALIDARG;
    *key = PKEY_Media_Duration;
    return S_OK;
}

HRESULT PlaylistProperties::GetValue(REFPROPERTYKEY key, PROPVARIANT* value) noexcept {
    if (value == nullptr) return E_POINTER;
    PropVariantInit(value);
    const PROPERTYKEY* const asked = AddressOf(key);
    if (asked == nullptr) return E_POINTER;
    if (!IsReady()) return E_UNEXPECTED;
    if (hasDuration_ && IsEqualPropertyKey(*asked, PKEY_Media_Duration)) {
        value->vt = VT_UI8;
        value->uhVal.QuadPart = duration_;
    }
    return S_OK;
}

HRESULT PlaylistProperties::SetValue(REFPROPERTYKEY, REFPROPVARIANT) noexcept { return STG_E_ACCESSDENIED; }

HRESULT PlaylistProperties::Commit() noexcept { return STG_E_ACCESSDENIED; }

HRESULT PlaylistProperties::IsPropertyWritable(REFPROPERTYKEY) noexcept { return S_FALSE; }
