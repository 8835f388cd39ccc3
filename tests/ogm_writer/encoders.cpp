/*
 * Produces small Theora and Vorbis streams in memory by running the real encoders over synthetic
 * pictures and tones. Both encode functions follow the same path: set up the encoder, store its
 * header packets in the codec-private block, feed input piece by piece and copy out the packets
 * that become ready, then release the encoder. Copying matters because the libraries own the
 * packet memory and reuse it on later calls. Time stamps differ in meaning: Theora units carry
 * their start, Vorbis units their end.
 */
#include "tests/ogm_writer/encoders.h"

#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

// libvorbisenc 1.3.7 loses one block of its setup for more than two channels (a plain init/clear of a
// six-channel encoder shows it); the leak checker is told to pass over that one allocation site.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    // Matched against the function names in a leak's call stack, so other leaks are still
    // reported.
    return "leak:vorbis_encode_setup_init\n";
}

namespace ogm_test {

void AppendXiphSize(std::vector<unsigned char>& out, std::size_t size) {
    // With >= a multiple of 255 ends in a 0 byte: 510 gives 255, 255, 0. A reader stops at the
    // first byte below 255, so that last byte can't be left out.
    while (size >= 255) {
        out.push_back(255);
        size -= 255;
    }
    out.push_back(static_cast<unsigned char>(size));
}

EncodedStream EncodeTheora(int frames, int width, int height, int fpsNum, int fpsDen, int keyInterval) {
    th_info info;
    th_info_init(&info);
    // The coded frame must be a multiple of 16 both ways, while the picture keeps the requested
    // size: a width of 100 is coded as 112.
    info.frame_width = static_cast<unsigned>((width + 15) & ~15);
    info.frame_height = static_cast<unsigned>((height + 15) & ~15);
    info.pic_width = static_cast<unsigned>(width);
    info.pic_height = static_cast<unsigned>(height);
    info.fps_numerator = static_cast<unsigned>(fpsNum);
    info.fps_denominator = static_cast<unsigned>(fpsDen);
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.pixel_fmt = TH_PF_420;
    info.quality = 40;
    // Leaves the low six bits of a granule, 0 to 63, for frames since the key frame.
    info.keyframe_granule_shift = 6;
    th_enc_ctx* enc = th_encode_alloc(&info);
    // The encoder holds its own copy of the settings, so they are released before the check and on
    // both outcomes.
    th_info_clear(&info);
    if (!enc) throw std::runtime_error("th_encode_alloc");
    int interval = keyInterval;
    th_encode_ctl(enc, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &interval, sizeof interval);

    EncodedStream out;
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet op;
    // The headers must be drained before the first picture goes in. A positive result means a
    // packet was given, 0 that there are no more.
    while (th_encode_flushheader(enc, &comment, &op) > 0) {
        out.codecPrivate.push_back(static_cast<unsigned char>(op.bytes >> 8));
        out.codecPrivate.push_back(static_cast<unsigned char>(op.bytes & 0xFF));
        out.codecPrivate.insert(out.codecPrivate.end(), op.packet, op.packet + op.bytes);
    }
    th_comment_clear(&comment);

    // Planes cover the padded frame, not just the picture. In 4:2:0 each chroma plane is half as
    // wide and half as high, hence a quarter of the bytes.
    int fw = (width + 15) & ~15, fh = (height + 15) & ~15;
    std::vector<unsigned char> y(static_cast<std::size_t>(fw * fh)), u(static_cast<std::size_t>(fw * fh / 4)),
        v(u.size());
    for (int f = 0; f < frames; ++f) {
        for (int r = 0; r < fh; ++r)
            for (int c = 0; c < fw; ++c)
                y[static_cast<std::size_t>(r * fw + c)] = static_cast<unsigned char>((r + c + 3 * f) & 0xFF);
        for (std::size_t i = 0; i < u.size(); ++i) {
            u[i] = static_cast<unsigned char>(128 + 40 * std::sin(0.1 * static_cast<double>(i) + f));
            v[i] = static_cast<unsigned char>(128 + 40 * std::cos(0.07 * static_cast<double>(i) - f));
        }
        th_ycbcr_buffer buffer;
        buffer[0] = {fw, fh, fw, y.data()};
        buffer[1] = {fw / 2, fh / 2, fw / 2, u.data()};
        buffer[2] = {fw / 2, fh / 2, fw / 2, v.data()};
        if (th_encode_ycbcr_in(enc, buffer) != 0) throw std::runtime_error("th_encode_ycbcr_in");
        // The flag on the final picture tells the encoder to close the stream.
        while (th_encode_packetout(enc, f == frames - 1, &op) > 0) {
            EncodedUnit unit;
            unit.bytes.assign(op.packet, op.packet + op.bytes);
            // The library answers 1 for a key frame, 0 for another frame and a negative value for
            // a non-video packet, hence the comparison with 1.
            unit.key = th_packet_iskeyframe(&op) == 1;
            unit.granule = op.granulepos;
            // Uses the unit's index before it is added: unit 30 at 30000/1001 starts at 1001 ms.
            unit.timeStamp = static_cast<double>(out.units.size()) * 1000.0 * fpsDen / fpsNum;
            out.units.push_back(std::move(unit));
        }
    }
    th_encode_free(enc);
    return out;
}

EncodedStream EncodeVorbis(long samples, int channels, int rate) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.3f) != 0)
        throw std::runtime_error("vorbis_encode_init_vbr");
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);

    EncodedStream out;
    ogg_packet id, comment, setup;
    vorbis_analysis_headerout(&vd, &vc, &id, &comment, &setup);
    out.codecPrivate.push_back(2);
    AppendXiphSize(out.codecPrivate, static_cast<std::size_t>(id.bytes));
    AppendXiphSize(out.codecPrivate, static_cast<std::size_t>(comment.bytes));
    for (ogg_packet* p : {&id, &comment, &setup})
        out.codecPrivate.insert(out.codecPrivate.end(), p->packet, p->packet + p->bytes);

    // Run after every write, and it empties the encoder each time: a write may complete no block
    // or several.
    auto drain = [&] {
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            // No packet is asked for here because the bitrate manager, given the block next, hands
            // packets out itself.
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op) == 1) {
                EncodedUnit unit;
                unit.bytes.assign(op.packet, op.packet + op.bytes);
                unit.timeStamp = static_cast<double>(op.granulepos) * 1000.0 / rate;
                unit.granule = op.granulepos;
                out.units.push_back(std::move(unit));
            }
        }
    };
    const long chunk = 1024;
    for (long done = 0; done < samples; done += chunk) {
        // The last chunk takes the remainder: 2500 samples go in as 1024, 1024 and 452.
        long n = std::min(chunk, samples - done);
        float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
        // Channel 0 gets 220 Hz and each further one 110 Hz more. The phase uses `done + i`, so
        // the tone doesn't jump between chunks.
        for (int c = 0; c < channels; ++c)
            for (long i = 0; i < n; ++i)
                buffer[c][i] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * (220.0 + 110.0 * c) *
                                                                  static_cast<double>(done + i) / rate));
        vorbis_analysis_wrote(&vd, static_cast<int>(n));
        drain();
    }
    // Writing 0 samples marks the end of input; only then does the encoder release its last
    // blocks, so a second drain is needed.
    vorbis_analysis_wrote(&vd, 0);
    drain();

    // The block and the analysis state refer to `vi`, so it is cleared last.
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

}  // namespace ogm_test
