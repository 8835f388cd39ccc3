// ogmfile generate: example inputs for `write`, made from nothing: a picture sequence (colour gradients with
// a square moving across) as YUV4MPEG2 and a tone as WAV.
#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/ogmfile/subcommand.h"
#include "tools/ogmfile/subcommand_list.h"
#include "tools/ogmfile/summary_line.h"
#include "tools/ogmfile/tool_error.h"
#include "tools/ogmfile/wav_file.h"
#include "tools/ogmfile/y4m_writer.h"

namespace {

// Picture relies on both sizes being even, so that each chroma plane has exactly a quarter of the
// luma samples.
constexpr int kWidth = 320, kHeight = 240, kFrameRate = 25;
constexpr int kSampleRate = 44100, kChannels = 2;
constexpr double kPi = 3.14159265358979323846;

// Expects 0 <= index < frames. The result is one planar 4:2:0 picture without padding: 76800 bytes
// of Y, then 19200 of U and 19200 of V.
std::vector<std::uint8_t> Picture(int index, int frames) {
    std::vector<std::uint8_t> picture(kWidth * kHeight * 3 / 2);
    std::uint8_t* y = picture.data();
    std::uint8_t* u = y + kWidth * kHeight;
    std::uint8_t* v = u + kWidth * kHeight / 4;
    // The gradient runs from 40 at the top left to 40 + 558 * 150 / 560 = 189 at the bottom right,
    // darker throughout than the square's 235.
    for (int row = 0; row < kHeight; ++row)
        for (int col = 0; col < kWidth; ++col)
            y[row * kWidth + col] = static_cast<std::uint8_t>(40 + (col + row) * 150 / (kWidth + kHeight));
    for (int row = 0; row < kHeight / 2; ++row)
        for (int col = 0; col < kWidth / 2; ++col) {
            // U rises from 64 to 191 across the columns and V falls from 192 to 66 down the rows,
            // so both stay within a byte.
            u[row * kWidth / 2 + col] = static_cast<std::uint8_t>(64 + col * 128 / (kWidth / 2));
            v[row * kWidth / 2 + col] = static_cast<std::uint8_t>(192 - row * 128 / (kHeight / 2));
        }
    // A white square crossing the picture once over the whole sequence.
    const int side = kHeight / 4;
    // The square is 60 wide and has 260 columns to travel: of 50 pictures, number 0 puts it at
    // column 0, number 25 at 132 and number 49 at 260, flush with the right edge. A single picture
    // would divide by zero and keeps it at the left.
    const int left = frames > 1 ? index * (kWidth - side) / (frames - 1) : 0;
    const int top = (kHeight - side) / 2;
    for (int row = top; row < top + side; ++row)
        for (int col = left; col < left + side; ++col) y[row * kWidth + col] = 235;
    // Chroma has half the resolution, so the square's bounds are halved; 128 in both planes means
    // no colour, which turns the bright luma white. Halves round down: with left at 133 the
    // columns are 66 to 95.
    for (int row = top / 2; row < (top + side) / 2; ++row)
        for (int col = left / 2; col < (left + side) / 2; ++col) {
            u[row * kWidth / 2 + col] = 128;
            v[row * kWidth / 2 + col] = 128;
        }
    return picture;
}

int Run(const ParsedArgs& args, ToolContext&) {
    if (!args.Has("video") && !args.Has("audio"))
        throw UsageError("generate needs --video OUT.y4m, --audio OUT.wav or both");
    const double seconds = args.Number("seconds", 2.0);
    // Written as a negated "inside the range" so that NaN, which fails every comparison, is
    // refused too.
    if (!(seconds > 0 && seconds <= 600)) throw UsageError("--seconds must lie between 0 and 600");
    if (args.Has("video")) {
        // Very short lengths round to no picture at all (0.01 s is a quarter of a frame), hence
        // the minimum of one.
        const int frames = std::max(1, static_cast<int>(std::lround(seconds * kFrameRate)));
        Y4mWriter out(args.Text("video"), {kWidth, kHeight, kFrameRate, 1, 1, 1});
        for (int i = 0; i < frames; ++i) out.WriteFrame(Picture(i, frames));
        out.Close();
        PrintSummary("%s: %d pictures of %dx%d at %d frames/s\n", args.Text("video").c_str(), frames, kWidth,
                     kHeight, kFrameRate);
    }
    if (args.Has("audio")) {
        const PcmFormat format{kChannels, kSampleRate};
        WavWriter out(args.Text("audio"), PcmFormatBlock(format), false);
        const auto frames = static_cast<std::size_t>(std::lround(seconds * kSampleRate));
        // The whole tone is gathered in memory before one Write, at four bytes per sample frame:
        // about 106 MB for the longest length of 600 s.
        std::vector<std::uint8_t> block;
        for (std::size_t i = 0; i < frames; ++i) {
            // 440 Hz on the left, 660 Hz on the right, at a quarter of full scale.
            const double t = static_cast<double>(i) / kSampleRate;
            // Samples are interleaved, left then right. The amplitude of 8192 fits a 16-bit
            // integer, and the low byte goes first as WAV wants it: 1000 (0x03E8) becomes E8 03.
            for (int c = 0; c < kChannels; ++c) {
                const auto s =
                    static_cast<std::int16_t>(std::lround(8192 * std::sin(2 * kPi * (c ? 660 : 440) * t)));
                block.push_back(static_cast<std::uint8_t>(s & 0xFF));
                block.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
            }
        }
        out.Write(block.data(), block.size());
        out.Close();
        PrintSummary("%s: %.3f s of 440/660 Hz tone, %d Hz stereo\n", args.Text("audio").c_str(), seconds,
                     kSampleRate);
    }
    return 0;
}

}  // namespace

const Subcommand kGenerateCommand{
    {ListedSubcommand("generate").name,
     {},
     ListedSubcommand("generate").summary,
     "The pictures are 320x240 at 25 frames/s, colour gradients with a white square moving across; the tone\n"
     "is 440 Hz left and 660 Hz right, 16-bit stereo at 44.1 kHz.",
     {{"video", 0, "OUT.y4m", "write the picture sequence here"},
      {"audio", 0, "OUT.wav", "write the tone here"},
      {"seconds", 0, "S", "length (default 2)"}}},
    Run};
