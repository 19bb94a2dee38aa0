// The property handlers: a read-only property store of a playlist handed
// over as a stream, one class a reader, so that neither guesses from the
// bytes which format it holds. Its one property is System.Media.Duration,
// the total playing time the tip of the same bytes shows.
//
// The property system may run a handler on any thread (ThreadingModel
// Both), and an indexer may share one between threads: the reference count
// is interlocked and the state one atomic step of Fresh, Reading, Ready, so
// that no caller ever waits on another (a lock's readers could starve the
// Initialize that waits to publish its values). An aggregate's own
// count is apartment-bound, so these classes are never aggregated.
//
// HRESULTs beyond those the property system prescribes: Initialize with a
// null stream gives E_INVALIDARG; GetValue, GetCount and GetAt before a
// successful Initialize give E_UNEXPECTED (with an empty value, a count of
// 0, a zeroed key). A failed Initialize keeps nothing and leaves the object
// as it was, to be initialised again.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <propsys.h>

#include <atomic>

#include "playlist/playlist_info.h"
#include "shell/com_kit.h"
#include "Zembrovast.h"

class PlaylistProperties : public CComObjectRootEx<CComMultiThreadModel>,
                           public IInitializeWithStream,
                           public IPropertyStore,
                           public IPropertyStoreCapabilities {
public:
    PlaylistProperties(const PlaylistProperties&) = delete;
    PlaylistProperties& operator=(const PlaylistProperties&) = delete;

    // IInitializeWithStream: reads the whole stream, from where it stands to
    // the size Stat gives, and keeps no reference to it.
    HRESULT STDMETHODCALLTYPE Initialize(IStream* stream, DWORD mode) noexcept override;

    // IPropertyStore
    HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) noexcept override;
    HRESULT STDMETHODCALLTYPE GetAt(DWORD index, PROPERTYKEY* key) noexcept override;
    HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) noexcept override;
    HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) noexcept override;
    HRESULT STDMETHODCALLTYPE Commit() noexcept override;

    // IPropertyStoreCapabilities
    HRESULT STDMETHODCALLTYPE IsPropertyWritable(REFPROPERTYKEY key) noexcept override;

protected:
    explicit PlaylistProperties(PlaylistKind kind) noexcept : kind_(kind) {}
    virtual ~PlaylistProperties() = default;

    // The interface table of a class derived from this one.
    template <class Self>
    static const QITAB* InterfaceMap() noexcept {
        static const QITAB map[] = {
            COM_KIT_QITAB_ENTRY(Self, IID_IInitializeWithStream, IInitializeWithStream),
            COM_KIT_QITAB_ENTRY(Self, IID_IPropertyStore, IPropertyStore),
            COM_KIT_QITAB_ENTRY(Self, IID_IPropertyStoreCapabilities, IPropertyStoreCapabilities),
            {nullptr, 0},
        };
        return map;
    }

private:
    // Reading: one Initialize has the stream; a second one is refused, and
    // the store is not ready to answer yet.
    enum class State { Fresh, Reading, Ready };
    // Once Ready, the values below are set for good and seen whole.
    bool IsReady() const noexcept { return state_.load(std::memory_order_acquire) == State::Ready; }

    const PlaylistKind kind_;
    std::atomic<State> state_{State::Fresh};
    bool hasDuration_ = false;
    ULONGLONG duration_ = 0;  // in 100 ns
};

class CM3uProperties : public PlaylistProperties, public CComCoClass<CM3uProperties, &CLSID_M3uProperties> {
public:
    using CreatorClass = CComNoAggregationCreator<CM3uProperties>;

    CM3uProperties() noexcept : PlaylistProperties(KindM3u) {}
    static const QITAB* GetInterfaceMap() noexcept { return InterfaceMap<CM3uProperties>(); }
};

class CPlsProperties : public PlaylistProperties, public CComCoClass<CPlsProperties, &CLSID_PlsProperties> {
public:
    using CreatorClass = CComNoAggregationCreator<CPlsProperties>;

    CPlsProperties() noexcept : PlaylistProperties(KindPls) {}
    static const QITAB* GetInterfaceMap() noexcept { return InterfaceMap<CPlsProperties>(); }
};
