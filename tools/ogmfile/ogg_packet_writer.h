// OggPacketWriter: one logical Ogg stream made of stored packets, paged by libogg into an output file: the
// header packets first, each ending a page of its own, then the audio packets under the granule positions
// they are given. What `extract` writes Opus, FLAC and Speex tracks with: the packets and granules are the
// source's, so the new file decodes to the same samples, its end trim (the last granule) included.
#pragma once

#include <ogg/ogg.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ogg_codecs/ogg_raii.h"
#include "tools/ogmfile/output_file.h"

class OggPacketWriter {
  public:
    // Writes into `file` (which must outlive the writer) the stream of serial number `serial`.
    OggPacketWriter(OutputFile& file, int serial);
    OggPacketWriter(const OggPacketWriter&) = delete;
    OggPacketWriter& operator=(const OggPacketWriter&) = delete;

    // A header packet, before any audio packet. Each header ends its page and the first begins the stream:
    // the Opus, FLAC and Speex mappings all put the identification header alone on the first page and
    // start the audio on a page of its own.
    void WriteHeader(std::span<const std::uint8_t> packet);
    // An audio packet and the granule position at its end; -1 when it is not known. A page then ends only
    // at a packet whose granule is known, so that every page's granule position is that of the last packet
    // it completes.
    void WriteAudio(std::span<const std::uint8_t> packet, std::int64_t granule);
    // Marks the last packet as the end of the stream and writes the pages still held. Nothing is written
    // after it.
    void Finish();

    // Audio packets given so far.
    long AudioPackets() const { return audioPackets_; }

  private:
    struct HeldPacket {
        std::vector<std::uint8_t> bytes;
        std::int64_t granule = -1;
    };
    // Hands `packet` to libogg; `last` marks the end of the stream.
    void PacketIn(std::span<const std::uint8_t> packet, std::int64_t granule, bool last);
    void WritePages(bool flush);

    OutputFile& file_;
    OggStreamStatePtr stream_;
    std::int64_t packetNumber_ = 0;
    long audioPackets_ = 0;
    // Packets in libogg whose granule is not known: no page may end on them, so the next known one flushes.
    bool unknownGranuleIn_ = false;
    // The newest audio packet, held back until the next one or Finish says whether it ends the stream.
    std::optional<HeldPacket> held_;
    bool finished_ = false;
};
