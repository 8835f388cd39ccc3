// The samples each Vorbis audio packet adds, summed over a page, are what the page's granule position
// advances by in real files (ffmpeg's libvorbis encodes, mono to 5.1 and a stream beside Theora); only the
// last page may stop short of its packets (the stream's end trimmed).
#include "ogg_codecs/vorbis_packet_samples.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "ogg_codecs/vorbis_identification.h"

namespace {

struct PageSamples {
    std::int64_t granule;
    std::int64_t samples;  // what the packets completed on the page add
    bool counted;          // every one of them told
};

// The data pages of the first Vorbis stream of `path`, in order.
std::vector<PageSamples> VorbisPages(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::copy(file.begin(), file.end(), buffer);
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    ogg_stream_state stream{};
    bool found = false;
    VorbisPacketSamples count;
    std::vector<PageSamples> pages;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!found) {
            // The identification header comes alone on the stream's first page.
            if (!ogg_page_bos(&page) || page.body_len < 7 || std::memcmp(page.body + 1, "vorbis", 6) != 0)
                continue;
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            found = true;
        }
        if (ogg_page_serialno(&page) != stream.serialno || ogg_stream_pagein(&stream, &page) != 0) continue;
        PageSamples p{ogg_page_granulepos(&page), 0, true};
        bool data = false;
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1) {
            const std::span<const std::uint8_t> bytes(packet.packet, static_cast<std::size_t>(packet.bytes));
            if (IsVorbisHeader(bytes)) {
                count.TakeHeader(&packet);
                continue;
            }
            data = true;
            const std::optional<std::int64_t> n = count.Samples(&packet);
            p.counted = p.counted && n.has_value();
            p.samples += n.value_or(0);
        }
        if (data) pages.push_back(p);
    }
    if (found) ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return pages;
}

TEST(VorbisPacketSamples, PacketsAddUpToEachPagesGranuleAdvance) {
    for (const char* name :
         {"vorbis_only.ogg", "vorbis_5_1.ogg", "vorbis_mono_odd.ogg", "theora_vorbis.ogg"}) {
        SCOPED_TRACE(name);
        const std::vector<PageSamples> pages = VorbisPages(std::string(KRELL_FIXTURE_DIR) + "/" + name);
        ASSERT_GE(pages.size(), 4u);
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(pages[i].counted);
            sum += pages[i].samples;
            if (i + 1 < pages.size())
                EXPECT_EQ(pages[i].granule, sum);
            else
                EXPECT_LE(pages[i].granule, sum);
        }
    }
}

}  // namespace
