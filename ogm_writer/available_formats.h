// The formats offered for writing, one list per stream group: one Theora video format, one audio format and
// no data format. CreateFormat makes a new object each time (one reference for the caller).
#pragma once

#include "platform/com_ptr.h"

class AvailableMediaFormats {
  public:
    AvailableMediaFormats() = default;
    virtual ~AvailableMediaFormats() = default;
    AvailableMediaFormats(const AvailableMediaFormats&) = delete;
    AvailableMediaFormats& operator=(const AvailableMediaFormats&) = delete;

    virtual LONG GetFormatCount() const { return 0; }
    // Null for an index out of range or an object that cannot be created.
    virtual ComPtr<IUnknown> CreateFormat(LONG) const { return nullptr; }
};

// Index 0: a Theora video format (codec identifier 306, FOURCC "THEO", other properties the object's own).
class AvailableOggVideoFormats : public AvailableMediaFormats {
  public:
    LONG GetFormatCount() const override { return 1; }
    ComPtr<IUnknown> CreateFormat(LONG index) const override;
};

// Index 0: the offered audio format object with encoder setting 3 where it has that setting.
class AvailableOggAudioFormats : public AvailableMediaFormats {
  public:
    LONG GetFormatCount() const override { return 1; }
    ComPtr<IUnknown> CreateFormat(LONG index) const override;
};

class AvailableOggDataFormats : public AvailableMediaFormats {};
