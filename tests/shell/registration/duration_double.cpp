// A property handler for shelltip's --length tests, whose System.Media.Duration
// is whatever the stream's text says: a decimal count of 100 ns, or "empty",
// "ui4" or "fail" for the answers Zembrovast's handlers never give. It lets the
// tests reach every kind of value shelltip must print or refuse.
#include <windows.h>
#include <objbase.h>
#include <propsys.h>

#include <cstdlib>
#include <new>
#include <string>

namespace {

// {72FB2AFE-A525-4059-959C-E07B2241A0D9}
constexpr CLSID DoubleClsid = {0x72fb2afe, 0xa525, 0x4059, {0x95, 0x9c, 0xe0, 0x7b, 0x22, 0x41, 0xa0, 0xd9}};
constexpr PROPERTYKEY MediaDuration = {
    {0x64440490, 0x4C8B, 0x11D1, {0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03}}, 3};

// Live Duration objects: the constructor adds one and the destructor takes one off, both
// interlocked because COM calls may come from several threads. DllCanUnloadNow answers S_OK only
// at zero.
LONG objects = 0;

class Duration final : public IInitializeWithStream, public IPropertyStore {
public:
    Duration() noexcept { InterlockedIncrement(&objects); }
    Duration(const Duration&) = delete;
    Duration& operator=(const Duration&) = delete;

    // Both bases derive from IUnknown, so IUnknown is answered through the IInitializeWithStream
    // base whichever interface is asked; COM compares that pointer to tell whether two interfaces
    // belong to one object.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IInitializeWithStream) {
            *out = static_cast<IInitializeWithStream*>(this);
        } else if (iid == IID_IPropertyStore) {
            *out = static_cast<IPropertyStore*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    STDMETHODIMP_(ULONG) Release() override {
        // The new count is kept in a local because references_ is gone once the object deletes
        // itself.
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // Only a reading mode is accepted, so a caller that asks to write fails.
    STDMETHODIMP Initialize(IStream* stream, DWORD mode) override {
        if (stream == nullptr) return E_POINTER;
        // STGM_READ is zero, so this compares the whole mode: a sharing flag added to it is
        // refused as well.
        if (mode != STGM_READ) return STG_E_ACCESSDENIED;
        char bytes[64];
        ULONG read = 0;
        // One read takes at most 63 bytes, and any text beyond that is ignored. The string is
        // built from the count read, so the buffer needs no terminator.
        const HRESULT hr = stream->Read(bytes, sizeof(bytes) - 1, &read);
        if (FAILED(hr)) return hr;
        text_.assign(bytes, read);
        return S_OK;
    }

    // Only "empty" lists no property; "ui4" and "fail" still count as one, and differ only in
    // GetValue.
    STDMETHODIMP GetCount(DWORD* count) override {
        if (count == nullptr) return E_POINTER;
        *count = text_ == "empty" ? 0 : 1;
        return S_OK;
    }
    STDMETHODIMP GetAt(DWORD index, PROPERTYKEY* key) override {
        if (key == nullptr) return E_POINTER;
        if (index != 0 || text_ == "empty") return E_INVALIDARG;
        *key = MediaDuration;
        return S_OK;
    }
    STDMETHODIMP GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
        if (value == nullptr) return E_POINTER;
        // Cleared before any other answer, so an unknown key gives S_OK with VT_EMPTY and "fail"
        // leaves nothing stale in the caller's value.
        PropVariantInit(value);
        if (!IsEqualPropertyKey(key, MediaDuration) || text_ == "empty") return S_OK;
        if (text_ == "fail") return E_FAIL;
        if (text_ == "ui4") {
            value->vt = VT_UI4;
            value->ulVal = 5;
            return S_OK;
        }
        value->vt = VT_UI8;
        // The text "650000000" gives 65 seconds. Parsing stops at the first character that is not
        // a digit, text without a leading number gives 0, and a number too large gives the
        // greatest 64-bit value.
        value->uhVal.QuadPart = std::strtoull(text_.c_str(), nullptr, 10);
        return S_OK;
    }
    STDMETHODIMP SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return STG_E_ACCESSDENIED; }
    STDMETHODIMP Commit() override { return STG_E_ACCESSDENIED; }

private:
    // Private, so that an object can end only through Release.
    ~Duration() { InterlockedDecrement(&objects); }
    // Starts at one, the creator's own reference, which CreateInstance gives back.
    LONG references_ = 1;
    std::string text_;
};

class Factory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    // A static object: counting references would only count.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        Duration* object = new (std::nothrow) Duration;
        if (object == nullptr) return E_OUTOFMEMORY;
        const HRESULT hr = object->QueryInterface(iid, out);
        // After a successful QueryInterface the count falls from 2 to 1, the caller's; after a
        // failed one it falls from 1 to 0 and the object is destroyed.
        object->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

Factory factory;

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualCLSID(clsid, DoubleClsid)) return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, out);
}

STDAPI DllCanUnloadNow() { return objects == 0 ? S_OK : S_FALSE; }
