// Owners of libogg's state structures, cleared (and freed) together.
#pragma once

#include <ogg/ogg.h>

#include <memory>

// A heap-allocated libogg stream state.
struct OggStreamStateDeleter {
    void operator()(ogg_stream_state* s) const {
        ogg_stream_clear(s);
        delete s;
    }
};
using OggStreamStatePtr = std::unique_ptr<ogg_stream_state, OggStreamStateDeleter>;

// A libogg sync state for the lifetime of the object.
class OggSyncState {
  public:
    OggSyncState() { ogg_sync_init(&state_); }
    ~OggSyncState() { ogg_sync_clear(&state_); }
    OggSyncState(const OggSyncState&) = delete;
    OggSyncState& operator=(const OggSyncState&) = delete;
    ogg_sync_state* get() { return &state_; }

  private:
    ogg_sync_state state_;
};
