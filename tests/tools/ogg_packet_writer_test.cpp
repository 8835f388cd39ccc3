// The Ogg stream writer `extract` writes Opus, FLAC and Speex tracks with, on the header packets
// StreamHeaderPackets reads and the data packets of the fixtures (read with libogg, one granule a page, as a
// stored stream gives them): the files it writes are valid for oggz-validate, hold the same packets under
// granules that agree with the source's, end at the source's last granule, and decode in the reference
// decoders and in ffmpeg to the same samples as the source.
#include "tools/ogmfile/ogg_packet_writer.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ogg_codecs/flac_header.h"
#include "ogg_codecs/opus_header.h"
#include "ogg_codecs/speex_header.h"
#include "tests/tools/tool_runner.h"
#include "tools/ogmfile/packet_granules.h"
#include "tools/ogmfile/stream_header_packets.h"

namespace {

using Packet = std::vector<std::uint8_t>;

struct StoredPacket {
    Packet bytes;
    std::int64_t granule = -1;  // the page's granule on the last packet it completes, -1 on the others
};

struct StoredStream {
    int serial = 0;
    std::vector<StoredPacket> packets;
};

// The packets of the first stream of `path` whose first packet `isFirst` takes (the first link of a chain).
template <class IsFirst>
StoredStream ReadStream(const std::string& path, IsFirst isFirst) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::copy(file.begin(), file.end(), buffer);
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    StoredStream stream;
    ogg_stream_state state;
    bool open = false, done = false;
    ogg_page page;
    while (!done && ogg_sync_pageout(&sync, &page) == 1) {
        if (!open && ogg_page_bos(&page)) {
            ogg_stream_init(&state, ogg_page_serialno(&page));
            ogg_stream_pagein(&state, &page);
            ogg_packet first;
            if (ogg_stream_packetout(&state, &first) == 1 &&
                isFirst(Packet(first.packet, first.packet + first.bytes))) {
                open = true;
                stream.serial = ogg_page_serialno(&page);
                stream.packets.push_back(
                    {Packet(first.packet, first.packet + first.bytes), first.granulepos});
            } else {
                ogg_stream_clear(&state);
            }
            continue;
        }
        if (!open || ogg_page_serialno(&page) != stream.serial) continue;
        ogg_stream_pagein(&state, &page);
        ogg_packet p;
        while (ogg_stream_packetout(&state, &p) == 1)
            stream.packets.push_back({Packet(p.packet, p.packet + p.bytes), p.granulepos});
        done = ogg_page_eos(&page);
    }
    if (open) ogg_stream_clear(&state);
    ogg_sync_clear(&sync);
    return stream;
}

bool IsPacketCodecHeader(const Packet& first) {
    return IsOpusHead(first) || IsFlacMappingPacket(first) || IsSpeexHeader(first);
}

// Writes the stream of `file` as `extract` does: its header packets as the file holds them, then each page's
// packets with the granules placed; returns the number of header packets.
std::size_t WriteStream(const std::string& file, const StoredStream& source, const std::string& path) {
    const std::vector<Packet> headers = StreamHeaderPackets(file, static_cast<std::uint32_t>(source.serial));
    EXPECT_LT(headers.size(), source.packets.size());
    for (std::size_t i = 0; i < headers.size() && i < source.packets.size(); ++i)
        EXPECT_EQ(headers[i], source.packets[i].bytes) << "header " << i;
    OutputFile out(path, path);
    OggPacketWriter writer(out, source.serial);
    for (const Packet& header : headers) writer.WriteHeader(header);
    PacketGranules granules(headers.at(0));
    std::vector<Packet> page;
    for (std::size_t i = headers.size(); i < source.packets.size(); ++i) {
        page.push_back(source.packets[i].bytes);
        if (source.packets[i].granule < 0) continue;
        const std::vector<std::int64_t> ends = granules.NextPage(page, source.packets[i].granule);
        for (std::size_t j = 0; j < page.size(); ++j) writer.WriteAudio(page[j], ends[j]);
        page.clear();
    }
    EXPECT_TRUE(page.empty()) << "the stream's last packets complete no page";
    writer.Finish();
    EXPECT_EQ(writer.AudioPackets(), static_cast<long>(source.packets.size() - headers.size()));
    out.Commit();
    return headers.size();
}

std::string Md5Of(const std::string& command) {
    const RunResult run = RunProgram({"bash", "-o", "pipefail", "-c", command + " | md5sum"});
    EXPECT_TRUE(run.exited && run.status == 0) << command << ": " << run.err;
    return run.out;
}

TEST(OggPacketWriter, CopiedStreamsAreValidAndDecodeToTheSourceSamples) {
    struct Case {
        const char* file;
        // The reference decoder to standard output, {} standing for the input file.
        std::string reference;
    };
    const std::string opusdec =
        "opusdec --quiet --no-dither --force-wav --rate 48000 {} - | ffmpeg -v error -i - -f s16le -";
    const Case cases[] = {
        {"opus_mono.opus", opusdec},
        {"opus_stereo.opus", opusdec},
        {"opus_5_1.opus", opusdec},
        {"opus_chained.opus", opusdec},  // its first link
        {"theora_opus.ogg", opusdec},
        {"flac_16bit.oga", "flac --silent -d -c {}"},
        {"flac_24bit.oga", "flac --silent -d -c {}"},
        {"speex_narrowband.spx", "speexdec --quiet --no-enh {} /dev/stdout"},
        {"speex_wideband.spx", "speexdec --quiet --no-enh {} /dev/stdout"},
        {"opus_chirp_pages.opus", opusdec},
        {"flac_chirp_pages.oga", "flac --silent -d -c {}"},
        {"speex_chirp_pages.spx", "speexdec --quiet --no-enh {} /dev/stdout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const StoredStream source = ReadStream(Fixture(c.file), IsPacketCodecHeader);
        ASSERT_GT(source.packets.size(), 3u);
        const std::string out = TempPath(std::string("copy_") + c.file);
        const std::size_t headers = WriteStream(Fixture(c.file), source, out);

        const RunResult validate = RunProgram({"oggz-validate", out});
        EXPECT_EQ(validate.status, 0) << validate.out << validate.err;

        // The same packets; where the copy states a granule it is the source's end of that packet, and the
        // copy ends at the source's last granule.
        const StoredStream copy = ReadStream(out, [](const Packet&) { return true; });
        ASSERT_EQ(copy.packets.size(), source.packets.size());
        PacketGranules granules(source.packets[0].bytes);
        std::vector<Packet> page;
        std::vector<std::int64_t> sourceEnds;
        for (std::size_t i = headers; i < source.packets.size(); ++i) {
            page.push_back(source.packets[i].bytes);
            if (source.packets[i].granule < 0) continue;
            for (std::int64_t end : granules.NextPage(page, source.packets[i].granule))
                sourceEnds.push_back(end);
            page.clear();
        }
        for (std::size_t i = 0; i < copy.packets.size(); ++i) {
            EXPECT_EQ(copy.packets[i].bytes, source.packets[i].bytes) << "packet " << i;
            if (i >= headers && copy.packets[i].granule >= 0) {
                EXPECT_EQ(copy.packets[i].granule, sourceEnds[i - headers]) << "packet " << i;
            }
        }
        EXPECT_EQ(copy.packets.back().granule, source.packets.back().granule);

        // The chained fixture's copy holds its first link only: its decode is the mono file's.
        const std::string sourceFile = std::string(c.file) == "opus_chained.opus" ? "opus_mono.opus" : c.file;
        auto command = [&](const std::string& file) {
            std::string line = c.reference;
            line.replace(line.find("{}"), 2, file);
            return line;
        };
        EXPECT_EQ(Md5Of(command(out)), Md5Of(command(Fixture(sourceFile)))) << "reference decoder";
        const std::string ffmpeg = "ffmpeg -v error -i {} -map 0:a -c:a pcm_s32le -f s32le -";
        auto ffmpegOf = [&](const std::string& file) {
            std::string line = ffmpeg;
            line.replace(line.find("{}"), 2, file);
            return line;
        };
        EXPECT_EQ(Md5Of(ffmpegOf(out)), Md5Of(ffmpegOf(Fixture(sourceFile)))) << "ffmpeg";
    }
}

// Where a codec does not say how long its packets are, the copy still states granules only where the source
// did, so that no page claims an end no packet has.
TEST(OggPacketWriter, PagesEndOnlyWhereAGranuleIsKnown) {
    const std::string out = TempPath("unknown_granules.ogg");
    {
        OutputFile file(out, out);
        OggPacketWriter writer(file, 7);
        writer.WriteHeader(Packet(19, 1));
        // Packets of 3 000 bytes: libogg would end a page after the second of them on its own.
        for (int i = 1; i <= 6; ++i)
            writer.WriteAudio(Packet(3000, static_cast<std::uint8_t>(i)), i % 3 == 0 ? i * 100 : -1);
        writer.Finish();
        file.Commit();
    }
    const StoredStream copy = ReadStream(out, [](const Packet&) { return true; });
    ASSERT_EQ(copy.packets.size(), 7u);
    std::vector<std::int64_t> granules;
    for (const StoredPacket& p : copy.packets) granules.push_back(p.granule);
    EXPECT_EQ(granules, (std::vector<std::int64_t>{0, -1, -1, 300, -1, -1, 600}));
}

}  // namespace
