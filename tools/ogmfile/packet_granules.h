// The granule position at the end of each packet of a stored Opus, FLAC or Speex stream. A stream stores one
// granule a page, on the last packet the page completes; the packets before it end where the page before
// ended plus what they add, and on the first page where its granule less what the packets add says the
// stream starts (0 when that would lie before 0). None ends beyond its page's granule: the last page may end
// the stream before its packets' last samples (the end trim). Where a codec's packets do not say how much
// they add, their ends stay unknown (-1).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ogg_codecs/opus_header.h"
#include "ogg_codecs/speex_header.h"

class PacketGranules {
  public:
    // For the stream whose first header packet is `firstHeader`.
    explicit PacketGranules(std::span<const std::uint8_t> firstHeader);

    // The granule units `packet` adds (Opus: the 48 kHz samples its TOC says; Speex: the header's frames of
    // the mode's size); 0 when that is not known (every FLAC packet: the frames' block sizes are not read
    // here).
    std::int64_t UnitsOf(std::span<const std::uint8_t> packet) const;

    // The end granules of the packets of the stream's next page, whose last packet ends at `pageGranule`;
    // -1 from the first packet whose units are not known up to the page's last packet.
    std::vector<std::int64_t> NextPage(const std::vector<std::vector<std::uint8_t>>& page,
                                       std::int64_t pageGranule);

  private:
    bool opus_ = false;
    std::optional<std::int64_t> previousEnd_;  // the granule of the page before; none before the first
    std::int64_t speexPacketUnits_ = 0;
};
