// The Vorbis packets of a track read in compressed mode. ReadAudio then gives the Ogg pages the reader
// rebuilds for the track (its header pages first); libogg takes the packets out of them. The rebuilt pages
// carry the reader's own positions, not sample counts, so every packet's end granule position is counted
// from libvorbis's block sizes: a packet ends the overlap of the block before it and its own.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "component/ogm_file_interface.h"
#include "ogg_codecs/ogg_raii.h"
#include "platform/com_ptr.h"

using HeaderPacket = std::vector<std::uint8_t>;

struct VorbisPacket {
    std::vector<std::uint8_t> bytes;
    std::int64_t endGranule = 0;  // samples from the start of the track to the end of this packet
};

class VorbisPacketReader {
  public:
    // `component` is open for reading with CompressedAudio on; it must outlive the reader. Reads up to the
    // end of the three header packets; throws ToolError when they are not there.
    VorbisPacketReader(IOGMFile3* component, const std::string& path);
    ~VorbisPacketReader();
    VorbisPacketReader(const VorbisPacketReader&) = delete;
    VorbisPacketReader& operator=(const VorbisPacketReader&) = delete;

    const std::vector<HeaderPacket>& Headers() const { return headers_; }
    long SampleRate() const { return info_.rate; }
    int Channels() const { return info_.channels; }
    // The next data packet; nothing at the end of the track.
    std::optional<VorbisPacket> Next();

  private:
    bool NextOggPacket(ogg_packet* packet);
    bool ReadPages();
    // Frees the libvorbis state (once).
    void Release();

    IOGMFile3* component_;
    std::string path_;
    OggSyncState sync_;
    OggStreamStatePtr stream_;  // made at the first page
    bool ended_ = false;
    bool released_ = false;
    vorbis_info info_{};
    vorbis_comment comment_{};
    std::vector<HeaderPacket> headers_;
    long previousBlock_ = 0;
    std::int64_t granule_ = 0;
};
