/*
 * Turns media files into packets through libavformat and into reference frames through the ffmpeg
 * command line. DemuxVideo picks one video stream, sends H.264 with MP4-style extradata through a
 * bitstream filter, and has Keep copy each resulting packet into the returned struct.
 * FfmpegFrameMd5 and FfmpegRawFrames both collect ffmpeg's standard output through
 * ReadFfmpegOutput and then cut it into frames. A file that cannot be opened, or an ffmpeg run
 * that fails, gives an empty result.
 */
#include "tests/media_library/video_codec/video_test_media.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/md5.h>
}

namespace {

// The FFmpeg free functions take the pointer's address to null it. Here they null only the
// parameter, which suffices because unique_ptr forgets its own pointer.
struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FilterFree {
    void operator()(AVBSFContext* filter) const { av_bsf_free(&filter); }
};

void Keep(DemuxedVideo* video, const AVPacket& packet, AVRational timeBase) {
    DemuxedPacket kept;
    kept.data.assign(packet.data, packet.data + packet.size);
    kept.hasPts = packet.pts != AV_NOPTS_VALUE;
    int64_t time = kept.hasPts ? packet.pts : packet.dts;
    // 3003 ticks of 1/90000 s give about 33.37 ms. Without any timestamp the index is the packet
    // count, so this must run before push_back: at 25 fps, index 50 gives 2000 ms.
    kept.timeMs = time != AV_NOPTS_VALUE
                      ? static_cast<double>(time) * 1000.0 * timeBase.num / timeBase.den
                      : static_cast<double>(video->packets.size()) * 1000.0 / video->frameRate;
    kept.key = (packet.flags & AV_PKT_FLAG_KEY) != 0;
    video->packets.push_back(std::move(kept));
}

std::string Quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// Runs ffmpeg writing to its standard output and collects all of it; true when ffmpeg succeeds.
bool ReadFfmpegOutput(const std::string& arguments, std::string* output) {
    FILE* pipe = popen(("ffmpeg -nostdin -v error " + arguments).c_str(), "r");
    if (!pipe) return false;
    char block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof(block), pipe)) > 0) output->append(block, got);
    // pclose waits for ffmpeg and returns its wait status, which is 0 only for a normal exit with
    // code 0.
    return pclose(pipe) == 0;
}

}  // namespace

DemuxedVideo DemuxVideo(const std::filesystem::path& file) {
    DemuxedVideo video;
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, file.c_str(), nullptr, nullptr) < 0) return video;
    std::unique_ptr<AVFormatContext, InputCloser> input(opened);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) return video;
    int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return video;
    AVStream* stream = input->streams[index];
    AVCodecParameters* parameters = stream->codecpar;
    video.width = parameters->width;
    video.height = parameters->height;
    // A zero numerator means the average rate is unknown.
    video.frameRate = av_q2d(stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate);
    if (parameters->extradata)
        video.extradata.assign(parameters->extradata, parameters->extradata + parameters->extradata_size);

    std::unique_ptr<AVBSFContext, FilterFree> annexB;
    // An avcC record starts with version byte 1, while Annex B extradata starts with the zeros of
    // a start code and needs no filter.
    bool mp4H264 = parameters->codec_id == AV_CODEC_ID_H264 && parameters->extradata_size > 0 &&
                   parameters->extradata[0] == 1;
    if (mp4H264) {
        AVBSFContext* filter = nullptr;
        if (av_bsf_alloc(av_bsf_get_by_name("h264_mp4toannexb"), &filter) < 0) return video;
        annexB.reset(filter);
        avcodec_parameters_copy(filter->par_in, parameters);
        // The input parameters and time base must be in place before av_bsf_init reads them.
        filter->time_base_in = stream->time_base;
        if (av_bsf_init(filter) < 0) return video;
    }

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index) {
            if (annexB) {
                // Sending moves the packet's reference into the filter and leaves the packet
                // blank, so the same AVPacket can receive the output.
                av_bsf_send_packet(annexB.get(), packet.get());
                while (av_bsf_receive_packet(annexB.get(), packet.get()) == 0) {
                    Keep(&video, *packet, stream->time_base);
                    av_packet_unref(packet.get());
                }
            } else {
                Keep(&video, *packet, stream->time_base);
            }
        }
        av_packet_unref(packet.get());
    }
    return video;
}

bool RunFfmpeg(const std::string& arguments) {
    return std::system(("ffmpeg -nostdin -v error -y " + arguments).c_str()) == 0;
}

std::vector<std::string> FfmpegFrameMd5(const std::filesystem::path& file) {
    std::vector<std::string> md5s;
    std::string text;
    if (!ReadFfmpegOutput(
            "-i " + Quoted(file) + " -map 0:v -fps_mode passthrough -pix_fmt yuv420p -f framemd5 -", &text))
        return md5s;
    std::istringstream lines(text);
    std::string line;
    // Lines starting with '#' are framemd5's header. Each other line describes one frame, with the
    // hash as its last comma-separated field.
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::size_t comma = line.rfind(',');
        std::size_t start = line.find_first_not_of(' ', comma + 1);
        md5s.push_back(line.substr(start));
    }
    return md5s;
}

std::vector<std::vector<std::uint8_t>> FfmpegRawFrames(const std::filesystem::path& file,
                                                       const std::string& pixFmt, std::size_t frameBytes) {
    std::vector<std::vector<std::uint8_t>> frames;
    std::string bytes;
    // A frame size of 0 would keep the cutting loop below from ever advancing.
    if (frameBytes == 0 ||
        !ReadFfmpegOutput(
            "-i " + Quoted(file) + " -map 0:v -fps_mode passthrough -pix_fmt " + pixFmt + " -f rawvideo -",
            &bytes))
        return frames;
    // pos never passes the size, so the unsigned subtraction cannot wrap. An incomplete tail is
    // dropped: 10 bytes in frames of 4 give two frames.
    for (std::size_t pos = 0; bytes.size() - pos >= frameBytes; pos += frameBytes)
        frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                            bytes.begin() + static_cast<std::ptrdiff_t>(pos + frameBytes));
    return frames;
}

std::string Md5Hex(const std::uint8_t* data, std::size_t size) {
    std::uint8_t digest[16];
    av_md5_sum(digest, data, size);
    char hex[33];
    // Each call writes two digits and a terminator, which the next call overwrites.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
    double squared = 0.0;
    for (std::size_t i = 0; i < size; ++i) {
        double d = static_cast<double>(a[i]) - b[i];
        squared += d * d;
    }
    if (squared == 0.0) return std::numeric_limits<double>::infinity();
    // This is 255² over the mean squared error. A difference of 1 in every byte gives about 48.13
    // dB.
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(size) / squared);
}

std::filesystem::path Fixture(const std::string& name) {
    return std::filesystem::path(KRELL_FIXTURES_DIR) / name;
}
