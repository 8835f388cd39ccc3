#include "tools/ogmfile/comment_rewrite.h"

#include <ogg/ogg.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "ogg_codecs/comment_header.h"
#include "ogg_codecs/ogg_codec.h"
#include "ogg_codecs/ogg_page.h"
#include "ogg_codecs/ogg_page_builder.h"
#include "ogg_codecs/ogg_raii.h"
#include "tools/ogmfile/interrupt_flag.h"
#include "tools/ogmfile/ogg_page_source.h"
#include "tools/ogmfile/output_file.h"
#include "tools/ogmfile/tool_error.h"

namespace {

std::span<const std::uint8_t> Bytes(const ogg_packet& packet) {
    return {packet.packet, static_cast<std::size_t>(packet.bytes)};
}

// The pages of a file in order, through libogg's sync layer.

struct Candidate {
    std::uint32_t serial = 0;
    OggCodec codec = OggCodec::Unknown;
    long bosSequence = 0;
};

// The tagged stream among the first beginning-of-stream pages: the first Vorbis stream, else the first
// stream with a comment header.
std::optional<Candidate> Choose(const std::vector<Candidate>& streams) {
    for (const Candidate& c : streams)
        if (c.codec == OggCodec::Vorbis) return c;
    for (const Candidate& c : streams)
        if (CommentHeaderPacketCount(c.codec) > 0) return c;
    return std::nullopt;
}

// Walks the file once: every page goes to `copy` (a page of the tagged stream's header, after its first, goes
// to `headers` instead); `headers` is called once, with the tagged stream's header packets after the first,
// when they are complete, and returns how many pages it wrote in their place.
class HeaderWalk {
  public:
    explicit HeaderWalk(const std::string& path) : path_(path), source_(path) {}

    template <class CopyPage, class Headers>
    void Run(CopyPage copy, Headers headers) {
        ogg_page page;
        std::vector<Candidate> streams;
        bool chosen = false;
        std::optional<Candidate> target;
        OggStreamStatePtr state;
        std::vector<std::vector<std::uint8_t>> packets;
        long headerPages = 0, delta = 0;
        int lastSequence = -1;
        bool headersDone = false, endOfStream = false;
        while (source_.Next(&page)) {
            ThrowIfInterrupted(path_);
            const auto serial = static_cast<std::uint32_t>(ogg_page_serialno(&page));
            if (!chosen && ogg_page_bos(&page)) {
                ogg_stream_state probe;
                ogg_stream_init(&probe, static_cast<int>(serial));
                ogg_stream_pagein(&probe, &page);
                ogg_packet first;
                Candidate c{serial, OggCodec::Unknown, ogg_page_pageno(&page)};
                if (ogg_stream_packetpeek(&probe, &first) == 1)
                    c.codec = IdentifyOggCodec(Bytes(first)).codec;
                ogg_stream_clear(&probe);
                streams.push_back(c);
                copy(page, 0);
                continue;
            }
            if (!chosen) {
                chosen = true;
                target = Choose(streams);
                if (!target) throw NothingToTag(streams);
                state = MakeOggStreamState(static_cast<int>(target->serial));
                // Its first page, copied as it is, is not taken: the next one follows it.
                state->pageno = target->bosSequence + 1;
            }
            if (!target || serial != target->serial || headersDone) {
                copy(page, target && serial == target->serial && headersDone ? delta : 0);
                continue;
            }
            // A header page of the tagged stream: its packets are taken, the page itself is paged anew.
            if (ogg_page_bos(&page)) throw ToolError(path_ + ": the tagged stream begins twice");
            ogg_stream_pagein(state.get(), &page);
            ++headerPages;
            lastSequence = static_cast<int>(ogg_page_pageno(&page));
            endOfStream = endOfStream || ogg_page_eos(&page);
            ogg_packet packet;
            int result;
            while ((result = ogg_stream_packetout(state.get(), &packet)) != 0) {
                if (result < 0) throw ToolError(path_ + ": the tagged stream's header pages are damaged");
                if (!IsHeaderPacket(target->codec, Bytes(packet)))
                    throw ToolError(path_ +
                                    ": a header page of the tagged stream also holds data; not rewritten");
                packets.emplace_back(packet.packet, packet.packet + packet.bytes);
            }
            if (packets.size() + 1 > CommentHeaderPacketCount(target->codec))
                throw ToolError(path_ +
                                ": the tagged stream's header pages hold more packets than its headers");
            if (packets.size() + 1 == CommentHeaderPacketCount(target->codec)) {
                // What follows the last header packet on its page is the start of a data packet.
                const std::optional<OggPageHeader> header = OggPageHeader::Of(page);
                if (!header || header->LastPacketGoesOn())
                    throw ToolError(path_ +
                                    ": a header page of the tagged stream also holds data; not rewritten");
                const long written = headers(*target, packets, lastSequence - headerPages + 1, endOfStream);
                delta = written - headerPages;
                headersDone = true;
            }
        }
        if (!chosen) {
            target = Choose(streams);
            if (!target) throw NothingToTag(streams);
        }
        if (!headersDone) throw ToolError(path_ + ": the tagged stream's header packets are incomplete");
    }

  private:
    // Why a file without a stream to tag is refused: a stream that is read but whose comments this tool does
    // not rewrite (Opus, FLAC, Speex) is named, so that the refusal does not read as "no tags at all".
    ToolError NothingToTag(const std::vector<Candidate>& streams) const {
        for (const Candidate& c : streams) {
            const OggCodecRow& row = OggCodecInfo(c.codec);
            if (row.readable)
                return ToolError(path_ + ": the tags of " + std::string(row.name) +
                                 " streams are not edited; tags edits Vorbis, Theora and OGM streams only");
        }
        return ToolError(path_ + ": no stream with a comment header");
    }

    std::string path_;
    OggPageSource source_;
};

std::string CodecName(OggCodec codec) {
    return std::string(OggCodecInfo(codec).name);
}

}  // namespace

StreamComments ReadStreamComments(const std::string& path) {
    HeaderWalk walk(path);
    StreamComments result;
    walk.Run([](const ogg_page&, long) {},
             [&](const Candidate& target, const std::vector<std::vector<std::uint8_t>>& packets, int, bool) {
                 const std::optional<CommentHeader> header = ParseCommentHeader(packets[0]);
                 if (!header) throw ToolError(path + ": the tagged stream's comment header cannot be read");
                 result.serial = target.serial;
                 result.codec = CodecName(target.codec);
                 result.vendor = header->vendor;
                 result.comments = header->comments;
                 return 0L;
             });
    return result;
}

void RewriteComments(const std::string& path, OutputFile& out, const std::vector<std::string>& comments) {
    HeaderWalk walk(path);
    auto write = [&out](const ogg_page& page) {
        out.Write(page.header, static_cast<std::size_t>(page.header_len));
        out.Write(page.body, static_cast<std::size_t>(page.body_len));
    };
    walk.Run(
        [&](const ogg_page& page, long delta) {
            if (delta == 0) return write(page);
            // A later page of the tagged stream: its number moves with the header's page count.
            std::vector<unsigned char> header(page.header, page.header + page.header_len);
            const long sequence = ogg_page_pageno(&page) + delta;
            SetOggPageSequence(header.data(), static_cast<std::uint32_t>(sequence));
            ogg_page moved = page;
            moved.header = header.data();
            ogg_page_checksum_set(&moved);
            write(moved);
        },
        [&](const Candidate& target, const std::vector<std::vector<std::uint8_t>>& packets, int firstSequence,
            bool endOfStream) {
            const std::optional<std::vector<std::uint8_t>> comment = ReplaceComments(packets[0], comments);
            if (!comment) throw ToolError(path + ": the tagged stream's comment header cannot be read");
            OggStreamStatePtr paging = MakeOggStreamState(static_cast<int>(target.serial));
            // The stream's first page is written already: these pages follow it.
            paging->pageno = firstSequence;
            paging->b_o_s = 1;
            for (std::size_t i = 0; i < packets.size(); ++i) {
                const std::vector<std::uint8_t>& bytes = i == 0 ? *comment : packets[i];
                ogg_packet packet{};
                packet.packet = const_cast<unsigned char*>(bytes.data());
                packet.bytes = static_cast<long>(bytes.size());
                packet.packetno = static_cast<ogg_int64_t>(i + 1);
                packet.granulepos = 0;
                packet.e_o_s = endOfStream && i + 1 == packets.size();
                if (ogg_stream_packetin(paging.get(), &packet) != 0)
                    throw ToolError(path + ": out of memory");
            }
            long pages = 0;
            ogg_page page;
            while (ogg_stream_flush(paging.get(), &page)) {
                write(page);
                ++pages;
            }
            return pages;
        });
}
