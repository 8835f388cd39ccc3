// Test media for the video codec tests: inputs made with ffmpeg in a temporary folder, demuxed with
// libavformat, and ffmpeg's own decode of the same files as the reference.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct DemuxedPacket {
    std::vector<std::uint8_t> data;
    double timeMs = 0.0;  // the packet's presentation time; else its decoding time; else index / frame rate
    bool hasPts = false;  // timeMs is a presentation time
    bool key = false;
};

struct DemuxedVideo {
    std::vector<DemuxedPacket> packets;
    int width = 0;
    int height = 0;
    double frameRate = 0.0;
    std::vector<std::uint8_t> extradata;  // as libavformat gives it (the 16-bit length layout for Theora)
};

// The packets of the first video stream, in file order. H.264 from MP4 is turned into Annex B, with the
// parameter sets in the stream, as an OGM file carries it.
DemuxedVideo DemuxVideo(const std::filesystem::path& file);

// The MD5 of each frame of ffmpeg's decode to yuv420p (ffmpeg -f framemd5), in output order.
std::vector<std::string> FfmpegFrameMd5(const std::filesystem::path& file);
// ffmpeg's decode of every frame as `pixFmt` pictures (ffmpeg -f rawvideo), one byte block per frame of
// `frameBytes`.
std::vector<std::vector<std::uint8_t>> FfmpegRawFrames(const std::filesystem::path& file,
                                                       const std::string& pixFmt, std::size_t frameBytes);

// Runs ffmpeg with `arguments` (quiet, overwriting); true on success.
bool RunFfmpeg(const std::string& arguments);

std::string Md5Hex(const std::uint8_t* data, std::size_t size);

// PSNR in dB of two byte blocks of equal size (infinity when equal).
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t size);

// The committed fixture `name` of tests/fixtures.
std::filesystem::path Fixture(const std::string& name);
