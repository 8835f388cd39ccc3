// The one send/receive loop every libavcodec decoder of the media code runs: a packet is sent; while the
// decoder answers that it is full (EAGAIN), frames are taken out first and the packet is sent again; a null
// packet asks for the end of the stream, after which taking frames out drains what the decoder still holds.
//
// Each frame taken out is handed to a callback, `void(AVFrame*)`. The callback keeps what it wants of it
// (av_frame_move_ref into a frame of its own, or a copy); the loop unreferences the frame after the callback,
// so one scratch frame serves every round. Header-only, because both the media library and the
// Video-for-Windows driver (built into the platform library) use it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

// A broken frame is skipped and decoding goes on; this many in a row end one round of taking frames out, so a
// decoder that keeps failing cannot hold the caller.
inline constexpr int kMaxDecodeErrorsInARow = 16;

// What one avcodec_receive_frame gave: a frame, which has been handed to `onFrame`; nothing (the decoder
// wants input, or has been drained); or a broken frame, skipped.
enum class Received { Frame, Nothing, Broken };

template <typename OnFrame>
Received ReceiveFrame(AVCodecContext* decoder, AVFrame* frame, OnFrame& onFrame) {
    const int received = avcodec_receive_frame(decoder, frame);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return Received::Nothing;
    if (received < 0) return Received::Broken;
    onFrame(frame);
    av_frame_unref(frame);
    return Received::Frame;
}

// Takes out every frame the decoder has ready, handing each to `onFrame`, until it wants input, is drained or
// keeps failing.
template <typename OnFrame>
void ReceiveFrames(AVCodecContext* decoder, AVFrame* frame, OnFrame&& onFrame) {
    for (int errors = 0; errors < kMaxDecodeErrorsInARow;) {
        const Received received = ReceiveFrame(decoder, frame, onFrame);
        if (received == Received::Nothing) return;
        errors = received == Received::Broken ? errors + 1 : 0;
    }
}

// Sends `packet` (null: the end-of-stream request). While the decoder is full, one frame at a time is taken
// out (handed to `onFrame`) and the packet is sent again, so the decoder gets the packet as soon as it has
// room (frame threads stay busy). When the decoder has nothing to take out, or keeps failing, the packet is
// sent once more and the answer stands. Returns avcodec_send_packet's last answer: 0 when the packet was
// taken, AVERROR(EAGAIN) when the decoder stayed full (the packet is still the caller's to send later),
// another error for a packet the decoder refused.
template <typename OnFrame>
int SendPacket(AVCodecContext* decoder, const AVPacket* packet, AVFrame* frame, OnFrame&& onFrame) {
    // Before the end-of-stream request everything ready comes out: libavcodec can take the request while
    // input is still queued behind a packet it is part-way through (several audio frames in one packet), and
    // draining then stops before that queued packet is decoded.
    if (!packet) ReceiveFrames(decoder, frame, onFrame);
    int sent = avcodec_send_packet(decoder, packet);
    for (int errors = 0; sent == AVERROR(EAGAIN);) {
        const Received received = ReceiveFrame(decoder, frame, onFrame);
        errors = received == Received::Broken ? errors + 1 : 0;
        sent = avcodec_send_packet(decoder, packet);
        if (received == Received::Nothing || errors >= kMaxDecodeErrorsInARow) break;
    }
    return sent;
}

// Sends `packet` as SendPacket does and, when the decoder took it, takes out every frame it gives. Returns
// SendPacket's answer.
template <typename OnFrame>
int DecodePacket(AVCodecContext* decoder, const AVPacket* packet, AVFrame* frame, OnFrame&& onFrame) {
    const int sent = SendPacket(decoder, packet, frame, onFrame);
    if (sent == 0) ReceiveFrames(decoder, frame, onFrame);
    return sent;
}
