// The granule position at the end of each packet of a stored Opus, FLAC or Speex stream. A stream stores one
// granule a page, on the last packet the page completes; the packets before it end where the page before
// ended plus what they add, and on the first page where its granule less what the packets add says the
// stream starts (0 when that would lie before 0). None ends beyond its page's granule: the last page may end
// the stream before its packets' last samples (the end trim). What a packet adds is its codec row's answer;
// where the row cannot tell, the ends stay unknown (-1).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ogg_codecs/ogg_codec_stream.h"

class PacketGranules {
  public:
    // For the stream whose first header packet is `firstHeader`.
    explicit PacketGranules(std::span<const std::uint8_t> firstHeader);

    // The end granules of the packets of the stream's next page, whose last packet ends at `pageGranule`;
    // -1 from the first packet whose units are not known up to the page's last packet.
    std::vector<std::int64_t> NextPage(const std::vector<std::vector<std::uint8_t>>& page,
                                       std::int64_t pageGranule);

  private:
    // The granule units `packet` adds; 0 when its row does not tell.
    std::int64_t UnitsOf(const std::vector<std::uint8_t>& packet) const;

    std::unique_ptr<OggCodecStream> codec_;    // null for a first packet no row reads
    std::optional<std::int64_t> previousEnd_;  // the granule of the page before; none before the first
};
