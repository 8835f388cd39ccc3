// The shared send/receive loop against a real libavcodec decoder that answers EAGAIN: MPEG audio packets that
// each hold several frames, so the decoder still holds frames of one packet when the next is sent.
#include "media_library/libav_decode_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "media_library/libav_handles.h"

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = 24;
constexpr int kFramesPerPacket = 8;

// kFrames MPEG-1 layer II frames of a stereo tone, made with libavcodec's encoder.
std::vector<std::vector<uint8_t>> EncodeFrames() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
    if (!codec) return {};
    AvCodecContextPtr encoder(avcodec_alloc_context3(codec));
    encoder->sample_rate = kRate;
    encoder->sample_fmt = AV_SAMPLE_FMT_S16;
    encoder->bit_rate = 192000;
    av_channel_layout_default(&encoder->ch_layout, 2);
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0) return {};
    AvFramePtr frame(av_frame_alloc());
    AvPacketPtr packet(av_packet_alloc());
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i <= kFrames; ++i) {
        int sent;
        if (i < kFrames) {
            frame->nb_samples = encoder->frame_size;
            frame->format = AV_SAMPLE_FMT_S16;
            av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
            if (av_frame_get_buffer(frame.get(), 0) < 0) return {};
            auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
            for (int s = 0; s < frame->nb_samples; ++s) {
                const double t = static_cast<double>(i * frame->nb_samples + s) / kRate;
                samples[2 * s] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t));
                samples[2 * s + 1] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 660 * t));
            }
            frame->pts = static_cast<int64_t>(i) * frame->nb_samples;
            sent = avcodec_send_frame(encoder.get(), frame.get());
            av_frame_unref(frame.get());
        } else {
            sent = avcodec_send_frame(encoder.get(), nullptr);
        }
        if (sent < 0) return {};
        while (avcodec_receive_packet(encoder.get(), packet.get()) == 0) {
            frames.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet.get());
        }
    }
    return frames;
}

AvCodecContextPtr OpenDecoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MP2);
    AvCodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
    return decoder;
}

AvPacketPtr Packet(const std::vector<std::vector<uint8_t>>& frames, int first, int count) {
    std::vector<uint8_t> bytes;
    for (int i = first; i < first + count; ++i) bytes.insert(bytes.end(), frames[i].begin(), frames[i].end());
    AvPacketPtr packet(av_packet_alloc());
    if (av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0) return nullptr;
    std::memcpy(packet->data, bytes.data(), bytes.size());
    return packet;
}

// The left channel of every frame taken out, in order.
struct Collected {
    std::vector<int16_t> samples;
    int frames = 0;
    void operator()(const AVFrame* frame) {
        ASSERT_EQ(frame->format, AV_SAMPLE_FMT_S16P);
        const auto* left = reinterpret_cast<const int16_t*>(frame->extended_data[0]);
        samples.insert(samples.end(), left, left + frame->nb_samples);
        ++frames;
    }
};

class DecodeLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        encoded_ = EncodeFrames();
        ASSERT_GE(encoded_.size(), static_cast<std::size_t>(kFrames));
        // The truth: every frame sent alone and taken out before the next is sent.
        AvCodecContextPtr decoder = OpenDecoder();
        ASSERT_TRUE(decoder);
        AvFramePtr frame(av_frame_alloc());
        for (std::size_t i = 0; i < encoded_.size(); ++i) {
            AvPacketPtr packet = Packet(encoded_, static_cast<int>(i), 1);
            ASSERT_EQ(avcodec_send_packet(decoder.get(), packet.get()), 0);
            while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
                truth_(frame.get());
                av_frame_unref(frame.get());
            }
        }
        ASSERT_EQ(truth_.frames, static_cast<int>(encoded_.size()));
    }

    std::vector<std::vector<uint8_t>> encoded_;
    Collected truth_;
};

// Packets sent back to back without taking frames out between them: the decoder is full when the next one
// comes, the loop takes frames out until it has room, and no frame is lost or reordered on the way.
TEST_F(DecodeLoopTest, FullDecoderGivesItsFramesBeforeTakingThePacket) {
    AvCodecContextPtr decoder = OpenDecoder();
    ASSERT_TRUE(decoder);
    AvFramePtr frame(av_frame_alloc());
    Collected collected;
    for (int first = 0; first < kFrames; first += kFramesPerPacket) {
        AvPacketPtr packet = Packet(encoded_, first, kFramesPerPacket);
        ASSERT_EQ(SendPacket(decoder.get(), packet.get(), frame.get(), collected), 0)
            << "packet at " << first;
    }
    // The decoder answered EAGAIN while it still held frames of the packets before.
    EXPECT_GT(collected.frames, 0);
    // The rest of the stream (and the frames the encoder flushed) through DecodePacket, then the end, asked
    // for while frames of the last packets are still inside: none of them may be cut off by the drain.
    const int rest = static_cast<int>(encoded_.size()) - kFrames;
    if (rest > 0) {
        AvPacketPtr packet = Packet(encoded_, kFrames, rest);
        EXPECT_EQ(DecodePacket(decoder.get(), packet.get(), frame.get(), collected), 0);
    }
    EXPECT_EQ(DecodePacket(decoder.get(), nullptr, frame.get(), collected), 0);
    EXPECT_EQ(collected.frames, truth_.frames);
    EXPECT_EQ(collected.samples, truth_.samples);
    // A drained decoder takes nothing more and gives nothing more.
    EXPECT_EQ(DecodePacket(decoder.get(), nullptr, frame.get(), collected), AVERROR_EOF);
    EXPECT_EQ(collected.frames, truth_.frames);
}

// The callback may keep nothing (the Video-for-Windows driver drops late pictures): the packet is still taken
// and the frames after it come out whole.
TEST_F(DecodeLoopTest, FramesDroppedByTheCallbackLeaveThePacketWhole) {
    AvCodecContextPtr decoder = OpenDecoder();
    ASSERT_TRUE(decoder);
    AvFramePtr frame(av_frame_alloc());
    AvPacketPtr first = Packet(encoded_, 0, kFramesPerPacket);
    AvPacketPtr second = Packet(encoded_, kFramesPerPacket, kFramesPerPacket);
    AvPacketPtr third = Packet(encoded_, 2 * kFramesPerPacket, kFramesPerPacket);
    int dropped = 0;
    ASSERT_EQ(SendPacket(decoder.get(), first.get(), frame.get(), [&](AVFrame*) { ++dropped; }), 0);
    ASSERT_EQ(SendPacket(decoder.get(), second.get(), frame.get(), [&](AVFrame*) { ++dropped; }), 0);
    ASSERT_EQ(SendPacket(decoder.get(), third.get(), frame.get(), [&](AVFrame*) { ++dropped; }), 0);
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(frame->data[0], nullptr) << "the scratch frame is left unreferenced";
    Collected collected;
    ReceiveFrames(decoder.get(), frame.get(), collected);
    ASSERT_EQ(dropped + collected.frames, 3 * kFramesPerPacket);
    // What came out after the dropped frames is the stream from that point on, sample for sample.
    const std::size_t offset = truth_.samples.size() / truth_.frames * static_cast<std::size_t>(dropped);
    ASSERT_LE(offset + collected.samples.size(), truth_.samples.size());
    EXPECT_TRUE(
        std::equal(collected.samples.begin(), collected.samples.end(), truth_.samples.begin() + offset));
}

}  // namespace
