// Stand-ins for the media-object library, registered in the process's class table, so that the component can
// be created in tests without the real library. The objects count themselves; the codecs, the decoder and the
// text overlay do nothing but exist (their operations answer E_NOTIMPL), the formats hold what is put into
// them (fake_media_objects.h), and the video codec hands out a transform filter as configured.
#pragma once

#include <initializer_list>
#include <vector>

#include "platform/com_types.h"

enum class FakeFilter {
    Present,    // get_TransformFilter gives an IKrellVideoTransformFilter
    Missing,    // it gives S_OK and no object
    WrongKind,  // it gives an object without IKrellVideoTransformFilter
};

// The classes the component creates at construction.
std::vector<CLSID> AllFakeMediaClasses();

// Registers fakes for `classes` while it lives.
class FakeMediaRegistration {
  public:
    explicit FakeMediaRegistration(const std::vector<CLSID>& classes = AllFakeMediaClasses(),
                                   FakeFilter filter = FakeFilter::Present);
    ~FakeMediaRegistration();
    FakeMediaRegistration(const FakeMediaRegistration&) = delete;
    FakeMediaRegistration& operator=(const FakeMediaRegistration&) = delete;

  private:
    std::vector<DWORD> cookies_;
};

// Fake objects alive right now (all kinds together).
long LiveFakeObjects();
