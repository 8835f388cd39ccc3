/*
 * Packets are pulled on demand: NextOggPacket first tries the packets libogg already holds, then
 * the pages in its sync buffer, and calls ReadPages for more bytes only when both are used up. The
 * constructor takes the three headers by this same path, so Next begins at the first packet after
 * them. Next also keeps the running granule count, which is right only if the packets are taken in
 * order.
 */
#include "tools/ogmfile/vorbis_packet_reader.h"

#include <cstring>

#include "media_objects/vorbis_block_overlap.h"
#include "tools/ogmfile/component_host.h"
#include "tools/ogmfile/media_buffers.h"
#include "tools/ogmfile/tool_error.h"

VorbisPacketReader::VorbisPacketReader(IOGMFile3* component, const std::string& path)
    : component_(component), path_(path) {
    vorbis_info_init(&info_);
    vorbis_comment_init(&comment_);
    ogg_packet packet;
    while (headers_.size() < 3) {
        if (!NextOggPacket(&packet)) {
            // The destructor does not run for an object whose constructor throws, so the libvorbis
            // state is freed by hand first.
            Release();
            throw ToolError(path + ": the Vorbis track has no complete headers");
        }
        if (vorbis_synthesis_headerin(&info_, &comment_, &packet) != 0) {
            Release();
            throw ToolError(path + ": the Vorbis track's headers cannot be read");
        }
        // Copied because the packet points into libogg's memory, which later calls reuse.
        headers_.emplace_back(packet.packet, packet.packet + packet.bytes);
    }
}

VorbisPacketReader::~VorbisPacketReader() {
    Release();
}

void VorbisPacketReader::Release() {
    if (released_) return;
    released_ = true;
    vorbis_comment_clear(&comment_);
    vorbis_info_clear(&info_);
}

bool VorbisPacketReader::ReadPages() {
    if (ended_) return false;
    ComPtr<IUnknown> delivered;
    // A request for no samples gives the stored chunks as they come; a request by duration would cut them
    // by the block size of the decoded format.
    Check(component_->ReadAudioSamples(0, delivered.ReleaseAndGetAddressOf()), path_ + ": ReadAudioSamples");
    AudioBufferView view;
    if (!delivered || !ViewAudioBuffer(delivered.As<IKrellMediaData>().Get(), &view)) {
        ended_ = true;
        return false;
    }
    if (view.sampleBytes > 0) {
        char* buffer = ogg_sync_buffer(sync_.get(), static_cast<long>(view.sampleBytes));
        if (!buffer) throw ToolError(path_ + ": out of memory");
        std::memcpy(buffer, view.samples, view.sampleBytes);
        ogg_sync_wrote(sync_.get(), static_cast<long>(view.sampleBytes));
    }
    return true;
}

bool VorbisPacketReader::NextOggPacket(ogg_packet* packet) {
    for (;;) {
        if (stream_) {
            const int got = ogg_stream_packetout(stream_.get(), packet);
            if (got == 1) return true;
            // A hole (got < 0) loses a packet; the next ones still decode.
        }
        ogg_page page;
        const int paged = ogg_sync_pageout(sync_.get(), &page);
        if (paged == 1) {
            if (!stream_) {
                stream_.reset(new ogg_stream_state{});
                ogg_stream_init(stream_.get(), ogg_page_serialno(&page));
            }
            // Pages of a later link of a chained file carry another serial number; they end this copy.
            if (ogg_page_serialno(&page) != stream_->serialno) {
                ended_ = true;
                return false;
            }
            ogg_stream_pagein(stream_.get(), &page);
            continue;
        }
        // A negative result means libogg skipped bytes while looking for a page; the loop then
        // tries again on what is buffered. Only 0 calls for more data.
        if (paged == 0 && !ReadPages()) return false;
    }
}

std::optional<VorbisPacket> VorbisPacketReader::Next() {
    ogg_packet packet;
    while (NextOggPacket(&packet)) {
        const long block = vorbis_packet_blocksize(&info_, &packet);
        if (block <= 0) continue;  // not an audio packet
        // A 256-sample block after one of 2048 completes 2048/4 + 256/4 = 576 samples. For the
        // first packet previousBlock_ is 0, as there is no earlier block to overlap.
        granule_ += VorbisPacketCompletes(previousBlock_, block);
        previousBlock_ = block;
        VorbisPacket out;
        out.bytes.assign(packet.packet, packet.packet + packet.bytes);
        out.endGranule = granule_;
        return out;
    }
    return std::nullopt;
}
