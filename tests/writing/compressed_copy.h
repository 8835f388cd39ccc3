// A host that copies a file's streams without decoding them: it reads compressed video frames and the stored
// Vorbis track (rebuilt Ogg pages) from one component, takes the Vorbis packets out with libogg, stamps each
// with its end time, and writes frames and packets in time order to another component in compressed mode.
// Used by the round-trip test and the remux benchmark.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "component/ogm_file_interface.h"
#include "media_objects/media_data.h"
#include "platform/com_ptr.h"

struct CopiedFrame {
    ComPtr<IKrellMediaData> frame;  // the compressed frame object as the reader gave it
    bool key = false;
    double timeStamp = 0.0, duration = 0.0;
};

struct CopiedPacket {
    std::vector<BYTE> bytes;
    std::int64_t granule = 0;  // samples up to the end of the packet, counted from the first audio packet
    double EndTime(long rate) const {
        return static_cast<double>(granule) * 1000.0 / static_cast<double>(rate);
    }
};

// Reads the compressed units of a component opened for reading (it turns CompressedVideo and
// CompressedAudio on).
class CompressedReader {
  public:
    explicit CompressedReader(IOGMFile3* component);
    ~CompressedReader();
    CompressedReader(const CompressedReader&) = delete;
    CompressedReader& operator=(const CompressedReader&) = delete;

    // The next frame or packet; nothing at the end of the track. The Vorbis header packets are taken in
    // and not handed out.
    std::optional<CopiedFrame> NextFrame();
    std::optional<CopiedPacket> NextPacket();
    // The sample rate from the Vorbis identification header; 0 until it has been read.
    long SampleRate() const { return info_.rate; }

  private:
    bool ReadChunk();

    IOGMFile3* component_;
    ogg_sync_state sync_{};
    ogg_stream_state stream_{};
    bool streamStarted_ = false;
    bool audioEnded_ = false;
    vorbis_info info_{};
    vorbis_comment comment_{};
    int headers_ = 0;
    long previousBlock_ = 0;
    std::int64_t granule_ = 0;
};

struct CopyResult {
    std::int64_t frames = 0;
    std::int64_t packets = 0;
    std::uint64_t bytes = 0;  // payload bytes handed to the writer
};

// Creates `path` on `writer` for the streams of `reader` (formats taken from the reading component, the
// audio encoder set to `vorbisSetting` so that its headers match the copied packets), turns compressed mode
// on and writes every frame and packet in order of their end times, then closes the file. Returns the
// HRESULT of the first call that fails, or S_OK.
HRESULT CopyCompressed(IOGMFile3* reading, IOGMFile3* writer, const std::string& path, LONG vorbisSetting,
                       CopyResult* result);

// A compressed audio unit as a host builds it: an 18-byte Vorbis WAVEFORMATEX, then the packet, stamped just
// above the packet's end so that rate x time stamp / 1000, truncated or rounded, is its granule position.
ComPtr<IKrellMediaData> MakeVorbisUnit(const CopiedPacket& packet, long rate, long channels,
                                       std::int64_t previousGranule);
