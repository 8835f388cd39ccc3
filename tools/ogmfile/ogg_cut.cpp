#include "tools/ogmfile/ogg_cut.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ogg_codecs/ogg_codec.h"
#include "ogg_codecs/ogg_raii.h"
#include "ogg_codecs/theora_header.h"
#include "ogg_codecs/vorbis_identification.h"
#include "ogg_codecs/vorbis_packet_samples.h"
#include "tools/ogmfile/interrupt_flag.h"
#include "tools/ogmfile/ogg_page_source.h"
#include "tools/ogmfile/output_file.h"
#include "tools/ogmfile/tool_error.h"

namespace {

std::span<const std::uint8_t> Bytes(const ogg_packet& packet) {
    return {packet.packet, static_cast<std::size_t>(packet.bytes)};
}

// One Theora or Vorbis stream: its headers, and the granule position each data packet ends at, counted as
// its pages are read (a page's granule is that of its last completed packet; the packets before it count
// back from there).
struct Stream {
    OggCodec codec = OggCodec::Unknown;
    OggStreamStatePtr in;
    std::vector<ogg_packet> headers;  // packets kept only while counting
    std::size_t headerCount = 0;
    long headerPages = 0;
    // Theora
    int shift = 0;
    std::uint32_t rateNumerator = 0, rateDenominator = 1;
    // Vorbis
    std::unique_ptr<VorbisPacketSamples> samples;
    long rate = 0;
    // Data packets of the page being read: their bytes, key flags and sample counts, until a granule
    // position places them.
    struct Pending {
        std::vector<std::uint8_t> bytes;
        bool key = false;
        std::int64_t samples = 0;
    };
    std::vector<Pending> pending;
    std::int64_t dataPackets = 0;  // data packets placed so far
    std::int64_t lastKeyFrames = -1;
    std::int64_t lastGranule = -1;  // of the stream's last page that placed packets
};

struct Placed {
    std::int64_t index;  // among the stream's data packets
    std::int64_t granule;
    double startMs, endMs;
    bool key;
    std::vector<std::uint8_t> bytes;
};

class Walk {
  public:
    explicit Walk(const std::string& path) : path_(path), source_(path) {}

    // Calls header(page) for each header page and placed(serial, packet) for each data packet once its
    // granule position is known, in file order.
    template <class HeaderPage, class PlacedPacket, class PageDone>
    void Run(HeaderPage header, PlacedPacket placed, PageDone done) {
        ogg_page page;
        while (source_.Next(&page)) {
            ThrowIfInterrupted(path_);
            const auto serial = static_cast<std::uint32_t>(ogg_page_serialno(&page));
            if (ogg_page_bos(&page)) {
                if (dataSeen_) throw ToolError(path_ + ": chained files are not cut");
                Stream& s = streams_[serial];
                s.in = MakeOggStreamState(static_cast<int>(serial));
            }
            auto found = streams_.find(serial);
            if (found == streams_.end()) continue;  // a page before its stream's first: passed over
            Stream& s = found->second;
            ogg_stream_pagein(s.in.get(), &page);
            ogg_packet packet;
            int result;
            bool headerPage = s.headerCount == 0 || s.headers.size() < s.headerCount;
            while ((result = ogg_stream_packetout(s.in.get(), &packet)) != 0) {
                if (result < 0)
                    throw ToolError(path_ + ": a page of stream " + std::to_string(serial) + " is missing");
                if (s.headerCount == 0) {
                    s.codec = IdentifyOggCodec(Bytes(packet)).codec;
                    if (s.codec != OggCodec::Theora && s.codec != OggCodec::Vorbis)
                        throw ToolError(path_ +
                                        ": cut takes Ogg Theora and Vorbis streams only (this file has " +
                                        std::string(OggCodecInfo(s.codec).name) + ")");
                    s.headerCount = CommentHeaderPacketCount(s.codec);
                    if (s.codec == OggCodec::Vorbis) s.samples = std::make_unique<VorbisPacketSamples>();
                }
                if (s.headers.size() < s.headerCount) {
                    if (!headerPage) throw ToolError(path_ + ": a header shares a page with data; not cut");
                    TakeHeader(s, packet);
                    continue;
                }
                if (headerPage) throw ToolError(path_ + ": a header shares a page with data; not cut");
                dataSeen_ = true;
                Stream::Pending p;
                p.bytes.assign(packet.packet, packet.packet + packet.bytes);
                if (s.codec == OggCodec::Theora) {
                    p.key = TheoraPacketIsKey(Bytes(packet));
                } else {
                    p.key = true;
                    p.samples = s.samples->Samples(&packet).value_or(0);
                }
                s.pending.push_back(std::move(p));
            }
            if (headerPage) {
                ++s.headerPages;
                header(page);
                continue;
            }
            const std::int64_t granule = ogg_page_granulepos(&page);
            if (granule >= 0 && !s.pending.empty()) Place(serial, s, granule, placed);
            done(serial);
        }
    }

    std::map<std::uint32_t, Stream>& Streams() { return streams_; }

  private:
    void TakeHeader(Stream& s, ogg_packet& packet) {
        if (s.codec == OggCodec::Vorbis) {
            s.samples->TakeHeader(&packet);
            if (s.headers.empty())
                if (const auto id = ParseVorbisIdentification(&packet))
                    s.rate = static_cast<long>(id->sampleRate);
        } else if (s.headers.empty()) {
            if (const auto id = ParseTheoraIdentification(Bytes(packet))) {
                s.shift = id->granuleShift;
                s.rateNumerator = id->RateNumerator();
                s.rateDenominator = id->RateDenominator();
            }
        }
        s.headers.push_back(ogg_packet{});
    }

    template <class PlacedPacket>
    void Place(std::uint32_t serial, Stream& s, std::int64_t granule, PlacedPacket& placed) {
        const std::size_t n = s.pending.size();
        std::vector<std::int64_t> ends(n);
        if (s.codec == OggCodec::Theora) {
            const std::int64_t lastFrames = SplitTheoraGranule(granule, s.shift).frames;
            for (std::size_t j = 0; j < n; ++j) ends[j] = lastFrames - static_cast<std::int64_t>(n - 1 - j);
        } else if (s.lastGranule >= 0) {
            // Counted on from the page before: the granule of a last page may cut its last packet short.
            std::int64_t end = s.lastGranule;
            for (std::size_t j = 0; j < n; ++j) ends[j] = end += s.pending[j].samples;
        } else {
            // The first page counts back from its granule, which may start the stream after zero.
            ends[n - 1] = granule;
            for (std::size_t j = n - 1; j > 0; --j) ends[j - 1] = ends[j] - s.pending[j].samples;
        }
        s.lastGranule = granule;
        for (std::size_t j = 0; j < n; ++j) {
            Placed p;
            p.index = s.dataPackets++;
            p.key = s.pending[j].key;
            p.bytes = std::move(s.pending[j].bytes);
            if (s.codec == OggCodec::Theora) {
                // Frame counts start at 1 for the first picture (a granule names the picture it ends with).
                const std::int64_t frames = ends[j];
                if (p.key) s.lastKeyFrames = frames;
                const std::int64_t key = s.lastKeyFrames < 0 ? 0 : s.lastKeyFrames;
                p.granule = key << s.shift | (frames - key);
                const double frameMs = s.rateNumerator ? 1000.0 * s.rateDenominator / s.rateNumerator : 40.0;
                p.startMs = static_cast<double>(frames - 1) * frameMs;
                p.endMs = p.startMs + frameMs;
            } else {
                p.granule = ends[j];
                const double rate = s.rate > 0 ? static_cast<double>(s.rate) : 44100.0;
                p.endMs = static_cast<double>(ends[j]) * 1000.0 / rate;
                p.startMs = static_cast<double>(ends[j] - s.pending[j].samples) * 1000.0 / rate;
            }
            placed(serial, s, p);
        }
        s.pending.clear();
    }

    std::string path_;
    OggPageSource source_;
    std::map<std::uint32_t, Stream> streams_;
    bool dataSeen_ = false;
};

// What the first pass decides for each stream: the first and last data packet kept.
struct Keep {
    std::int64_t first = -1, last = -1;
    std::int64_t endGranule = -1;  // Vorbis: the granule that ends the cut
    double lastEndMs = 0.0;        // Theora: where the last kept picture ends
};

}  // namespace

CutResult CutOgg(const std::string& path, OutputFile& out, double fromMs, double toMs) {
    std::map<std::uint32_t, Keep> keep;
    {
        Walk plan(path);
        plan.Run([](const ogg_page&) {},
                 [&](std::uint32_t serial, Stream& s, const Placed& p) {
                     Keep& k = keep[serial];
                     if (s.codec == OggCodec::Theora) {
                         // The key frame at or before the start; then every picture that starts before the
                         // end.
                         if (p.key && p.startMs <= fromMs) k.first = p.index;
                         if (k.first < 0 && p.key && p.startMs < toMs && p.startMs > fromMs)
                             k.first = p.index;
                         if (k.first >= 0 && p.startMs < toMs) {
                             k.last = p.index;
                             k.lastEndMs = p.endMs;
                         }
                     } else {
                         // The packet before the first that ends after the start gives the overlap it needs.
                         if (k.first < 0 && p.endMs > fromMs)
                             k.first = std::max<std::int64_t>(0, p.index - 1);
                         if (k.first >= 0 && k.endGranule < 0 && p.startMs < toMs) {
                             k.last = p.index;
                             if (p.endMs > toMs)
                                 k.endGranule =
                                     static_cast<std::int64_t>(std::llround(toMs * s.rate / 1000.0));
                         }
                     }
                 },
                 [](std::uint32_t) {});
    }
    bool any = false;
    for (auto& [serial, k] : keep) {
        // Pictures that all end before the start (a start past the end of the video) are not in the range.
        if (k.lastEndMs > 0.0 && k.lastEndMs <= fromMs) k.first = -1;
        any = any || (k.first >= 0 && k.last >= k.first);
    }
    if (!any) throw ToolError(path + ": nothing lies between the two times");

    auto write = [&out](const ogg_page& page) {
        out.Write(page.header, static_cast<std::size_t>(page.header_len));
        out.Write(page.body, static_cast<std::size_t>(page.body_len));
    };
    std::map<std::uint32_t, OggStreamStatePtr> paging;
    std::map<std::uint32_t, bool> flushedFirst;
    CutResult result;
    Walk cut(path);
    cut.Run(
        write,
        [&](std::uint32_t serial, Stream& s, const Placed& p) {
            const Keep& k = keep[serial];
            if (k.first < 0 || p.index < k.first || p.index > k.last) return;
            OggStreamStatePtr& state = paging[serial];
            if (!state) {
                state = MakeOggStreamState(static_cast<int>(serial));
                state->pageno = s.headerPages;
                state->b_o_s = 1;
                state->packetno = static_cast<ogg_int64_t>(s.headerCount);
            }
            ogg_packet packet{};
            packet.packet = const_cast<unsigned char*>(p.bytes.data());
            packet.bytes = static_cast<long>(p.bytes.size());
            packet.granulepos = p.index == k.last && k.endGranule >= 0 ? k.endGranule : p.granule;
            packet.e_o_s = p.index == k.last;
            packet.packetno = state->packetno;
            ogg_stream_packetin(state.get(), &packet);
            if (s.codec == OggCodec::Theora)
                ++result.videoFrames;
            else
                ++result.audioPackets;
            // The Vorbis packet that only gives the overlap goes on a page of its own, so that the first
            // page is never the last one too (readers then differ on which end its granule trims).
            if (s.codec == OggCodec::Vorbis && !flushedFirst[serial]) {
                flushedFirst[serial] = true;
                ogg_page page;
                while (ogg_stream_flush(state.get(), &page)) write(page);
            }
        },
        [&](std::uint32_t serial) {
            auto found = paging.find(serial);
            if (found == paging.end()) return;
            ogg_page page;
            while (ogg_stream_pageout(found->second.get(), &page)) write(page);
        });
    for (auto& [serial, state] : paging) {
        ogg_page page;
        while (ogg_stream_flush(state.get(), &page)) write(page);
    }
    return result;
}
