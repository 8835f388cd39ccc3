// The part every frame and audio buffer of the library shares: IKrellMediaData over one SampleBuffer, the
// count of valid bytes, the time stamp, the duration and the discontinuity mark.
//
// Derived (the concrete class, default-constructible) lists its interfaces; the first must derive from
// IKrellMediaData. Props holds Derived's own properties; it is copied whole by CreateDuplicate. A class whose
// AllocateBuffer(-1) means something defines `HRESULT ImpliedBufferSize(LONG* size)`.
//
// An object is meant to be used by one thread at a time: frames and buffers are handed from one owner to the
// next, never worked on from two threads at once.
#pragma once

#include <new>
#include <type_traits>

#include "media_library/class_table.h"
#include "media_library/data_objects/property_access.h"
#include "media_library/data_objects/sample_buffer.h"
#include "media_objects/media_data.h"

template <class Derived, class Props, class... Interfaces>
class MediaDataObject : public ComObject<Interfaces...> {
    using Base = ComObject<Interfaces...>;
    using First = typename Base::FirstInterface;
    static_assert(std::is_base_of_v<IKrellMediaData, First>);

  public:
    HRESULT CreateDuplicate(LONG mode, IKrellMediaData** copy) override {
        if (!copy) return E_POINTER;
        *copy = nullptr;
        if (mode != kDuplicateAll && mode != kDuplicateLayout && mode != kDuplicateProperties)
            return E_INVALIDARG;
        Derived* created = new (std::nothrow) Derived();
        if (!created) return E_OUTOFMEMORY;
        created->AddRef();
        HRESULT hr = created->DuplicateFrom(*this, mode);
        if (FAILED(hr)) {
            created->Release();
            return hr;
        }
        *copy = created->MediaData();
        return S_OK;
    }

    HRESULT AllocateBuffer(LONG size) override {
        if (size == -1) {
            HRESULT hr = static_cast<Derived*>(this)->ImpliedBufferSize(&size);
            if (FAILED(hr)) return hr;
        }
        HRESULT hr = buffer_.Allocate(size);
        if (SUCCEEDED(hr)) dataSize_ = size;
        return hr;
    }
    HRESULT get_Buffer(BYTE** buffer) override {
        if (!buffer) return E_POINTER;
        *buffer = buffer_.Data();
        return S_OK;
    }
    HRESULT get_BufferSize(LONG* size) override { return CopyOut(buffer_.Size(), size); }
    HRESULT get_DataSize(LONG* size) override { return CopyOut(dataSize_, size); }
    HRESULT put_DataSize(LONG size) override {
        if (size < 0 || size > buffer_.Size()) return E_INVALIDARG;
        dataSize_ = size;
        return S_OK;
    }
    HRESULT put_IsDiscontinuity(VARIANT_BOOL value) override {
        discontinuity_ = value ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_IsDiscontinuity(VARIANT_BOOL* value) override { return CopyOut(discontinuity_, value); }
    HRESULT get_TimeStampValid(VARIANT_BOOL* valid) override { return CopyOut(timeStampValid_, valid); }
    HRESULT get_TimeStamp(double* ms) override { return CopyOut(timeStamp_, ms); }
    HRESULT put_TimeStamp(double ms) override {
        timeStamp_ = ms;
        timeStampValid_ = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT get_DurationValid(VARIANT_BOOL* valid) override { return CopyOut(durationValid_, valid); }
    HRESULT get_Duration(double* ms) override { return CopyOut(duration_, ms); }
    HRESULT put_Duration(double ms) override {
        duration_ = ms;
        durationValid_ = VARIANT_TRUE;
        return S_OK;
    }

    // Only frames know a size of their own; for everything else -1 is a negative size like any other.
    HRESULT ImpliedBufferSize(LONG*) { return E_INVALIDARG; }

  protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IKrellMediaData::iid) return MediaData();
        return Base::FindInterface(riid);
    }

    // IKrellMediaData through the first interface (a class may reach it along several paths).
    IKrellMediaData* MediaData() { return static_cast<IKrellMediaData*>(static_cast<First*>(this)); }

    SampleBuffer buffer_;
    Props props_{};

  private:
    HRESULT DuplicateFrom(const MediaDataObject& source, LONG mode) {
        HRESULT hr = S_OK;
        if (mode == kDuplicateAll)
            hr = buffer_.CopyFrom(source.buffer_);
        else if (mode == kDuplicateLayout)
            hr = buffer_.Allocate(source.buffer_.Size());
        if (FAILED(hr)) return hr;
        dataSize_ = mode == kDuplicateProperties ? 0 : source.dataSize_;
        props_ = source.props_;
        discontinuity_ = source.discontinuity_;
        timeStampValid_ = source.timeStampValid_;
        timeStamp_ = source.timeStamp_;
        durationValid_ = source.durationValid_;
        duration_ = source.duration_;
        return S_OK;
    }

    MediaModuleLock moduleLock_;
    LONG dataSize_ = 0;
    VARIANT_BOOL discontinuity_ = VARIANT_FALSE;
    VARIANT_BOOL timeStampValid_ = VARIANT_FALSE;
    double timeStamp_ = 0.0;
    VARIANT_BOOL durationValid_ = VARIANT_FALSE;
    double duration_ = 0.0;
};
