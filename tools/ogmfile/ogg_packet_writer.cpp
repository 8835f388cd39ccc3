/*
 * Audio reaches libogg one call late: WriteAudio keeps the newest packet and passes on the one
 * before it, because the end-of-stream flag must be set as a packet goes in. Headers skip that
 * delay and are flushed at once, so they have to come first. Finish sends the held packet with the
 * flag and empties libogg into the file.
 */
#include "tools/ogmfile/ogg_packet_writer.h"

#include "tools/ogmfile/ogg_page_source.h"
#include "tools/ogmfile/tool_error.h"

OggPacketWriter::OggPacketWriter(OutputFile& file, int serial)
    : file_(file), stream_(MakeOggStreamState(serial)) {}

void OggPacketWriter::PacketIn(std::span<const std::uint8_t> packet, std::int64_t granule, bool last) {
    ogg_packet p{};
    // libogg copies the bytes in and never writes through the pointer.
    p.packet = const_cast<unsigned char*>(packet.data());
    p.bytes = static_cast<long>(packet.size());
    p.b_o_s = packetNumber_ == 0;
    p.e_o_s = last;
    p.granulepos = granule;
    p.packetno = packetNumber_++;
    if (ogg_stream_packetin(stream_.get(), &p) != 0)
        throw ToolError(file_.Name() + ": a packet cannot be paged (out of memory)");
}

void OggPacketWriter::WritePages(bool flush) {
    ogg_page page;
    // A pageout yields a page only once enough data has gathered; a flush also yields a partly
    // filled one.
    while (flush ? ogg_stream_flush(stream_.get(), &page) != 0
                 : ogg_stream_pageout(stream_.get(), &page) != 0) {
        file_.Write(page.header, static_cast<std::size_t>(page.header_len));
        file_.Write(page.body, static_cast<std::size_t>(page.body_len));
    }
}

void OggPacketWriter::WriteHeader(std::span<const std::uint8_t> packet) {
    PacketIn(packet, 0, false);
    WritePages(true);
}

void OggPacketWriter::WriteAudio(std::span<const std::uint8_t> packet, std::int64_t granule) {
    if (held_) {
        PacketIn(held_->bytes, held_->granule, false);
        // With granules -1, -1, 960 the first two packets only gather in libogg; once the third
        // goes in, the flag set here makes WritePages flush them all.
        if (held_->granule < 0) {
            unknownGranuleIn_ = true;
        } else {
            // A page may end here: the packets before this one in libogg all end where their granule says.
            WritePages(unknownGranuleIn_);
            unknownGranuleIn_ = false;
        }
    }
    held_ = HeldPacket{std::vector<std::uint8_t>(packet.begin(), packet.end()), granule};
    ++audioPackets_;
}

void OggPacketWriter::Finish() {
    if (finished_) return;
    finished_ = true;
    if (held_) PacketIn(held_->bytes, held_->granule, true);
    held_.reset();
    WritePages(true);
}
