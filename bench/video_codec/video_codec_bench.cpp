// Decodes every frame of a 720p Theora file (4:2:0, a key frame every 64) and of a 720p XviD OGM through the
// video codec object and times `ffmpeg -v error -i FILE -map 0:v -f null -` (default threads) on the same
// file, side by side, best of a few runs each. The codec side is timed from the first packet in to the last
// picture out, with the packets read beforehand; the ffmpeg side is the whole command, reading included.
// Because that includes ffmpeg's start (probing, opening, thread start-up), the time of the same command
// stopped after one frame is also given and taken off in a second, start-corrected figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media_library/media_library_module.h"
#include "media_objects/class_ids.h"
#include "media_objects/codec_ids.h"
#include "media_objects/codecs.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/safearray.h"
#include "platform/variant.h"
#include "platform/win_media_types.h"
#include "tests/media_library/video_codec/video_test_media.h"
#include "tests/support/temporary_folder.h"

namespace {

constexpr int kRuns = 5;

using Clock = std::chrono::steady_clock;

template <class T>
ComPtr<T> Create(REFCLSID clsid) {
    ComPtr<T> object;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<T>(), object.ReleaseAndGetVoidAddressOf());
    return object;
}

ComPtr<IKrellVideoFormat> FormatFor(LONG codecId, DWORD fourcc, const DemuxedVideo& video) {
    ComPtr<IKrellVideoFormat> format;
    if (codecId == kCodecTheora) {
        ComPtr<IKrellVideoCodecFormat> theora = Create<IKrellVideoCodecFormat>(CLSID_KrellTheoraVideoFormat);
        if (!theora) return format;
        theora->SetDefaultProperties();
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(video.extradata.size()));
        void* data = nullptr;
        SafeArrayAccessData(array, &data);
        std::memcpy(data, video.extradata.data(), video.extradata.size());
        SafeArrayUnaccessData(array);
        theora->put_ExtraData(array);
        SafeArrayDestroy(array);
        format = theora.As<IKrellVideoFormat>();
    } else {
        format = Create<IKrellVideoFormat>(CLSID_KrellVideoFormat);
    }
    if (!format) return format;
    format->put_CodecId(codecId);
    format->put_FourCC(fourcc);
    format->put_Width(video.width);
    format->put_Height(video.height);
    format->put_FrameRate(video.frameRate);
    return format;
}

// Frames per second of one decode of all packets through the codec object; 0 on failure.
double CodecObjectRate(IKrellVideoFormat* format, const DemuxedVideo& video, std::size_t* pictures) {
    ComPtr<IKrellVideoCodec> codec = Create<IKrellVideoCodec>(CLSID_KrellVideoCodec);
    if (!codec || FAILED(codec->put_InputFormat(format)) || FAILED(codec->BeginDecoding())) return 0.0;
    // The compressed frames are made before the clock starts, as a reader has them ready.
    std::vector<ComPtr<IKrellMediaData>> frames;
    for (const DemuxedPacket& packet : video.packets) {
        ComPtr<IKrellMediaData> frame = Create<IKrellMediaData>(CLSID_KrellCompressedVideoFrame);
        frame->AllocateBuffer(static_cast<LONG>(packet.data.size()));
        BYTE* buffer = nullptr;
        frame->get_Buffer(&buffer);
        std::memcpy(buffer, packet.data.data(), packet.data.size());
        frame->put_TimeStamp(packet.timeMs);
        frames.push_back(frame);
    }
    *pictures = 0;
    auto take = [&] {
        ComPtr<IKrellMediaData> output;
        if (codec->GetOutput(output.ReleaseAndGetAddressOf()) != S_OK) return false;
        ++*pictures;
        return true;
    };
    Clock::time_point start = Clock::now();
    for (const ComPtr<IKrellMediaData>& frame : frames) {
        codec->PutInput(0, frame.Get());
        take();
    }
    codec->PutInput(1, nullptr);
    while (take()) {
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return seconds > 0.0 ? *pictures / seconds : 0.0;
}

// Seconds of `ffmpeg -v error -i FILE -map 0:v [extra] -f null -`; negative on failure.
double FfmpegSeconds(const std::filesystem::path& file, const std::string& extra) {
    std::string command =
        "ffmpeg -nostdin -v error -i '" + file.string() + "' -map 0:v " + extra + " -f null -";
    Clock::time_point start = Clock::now();
    if (std::system(command.c_str()) != 0) return -1.0;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool Measure(const char* name, const std::filesystem::path& file, LONG codecId, DWORD fourcc) {
    DemuxedVideo video = DemuxVideo(file);
    ComPtr<IKrellVideoFormat> format = FormatFor(codecId, fourcc, video);
    if (video.packets.empty() || !format) {
        std::fprintf(stderr, "%s: cannot read %s\n", name, file.c_str());
        return false;
    }
    double best = 0.0, ffmpegWhole = 1.0e9, ffmpegStart = 1.0e9;
    std::size_t pictures = 0;
    // Alternating runs, so that both sides see the same machine load.
    for (int run = 0; run < kRuns; ++run) {
        best = std::max(best, CodecObjectRate(format.Get(), video, &pictures));
        double whole = FfmpegSeconds(file, "");
        double start = FfmpegSeconds(file, "-frames:v 1");
        if (whole <= 0.0 || start <= 0.0) best = 0.0;
        ffmpegWhole = std::min(ffmpegWhole, whole);
        ffmpegStart = std::min(ffmpegStart, start);
    }
    if (best == 0.0 || pictures < 2) {
        std::fprintf(stderr, "%s: decoding failed\n", name);
        return false;
    }
    const double ffmpeg = pictures / ffmpegWhole;
    const double ffmpegCorrected =
        ffmpegWhole > ffmpegStart ? (pictures - 1) / (ffmpegWhole - ffmpegStart) : 0.0;
    std::printf("%-14s %zu frames %dx%d\n", name, pictures, video.width, video.height);
    std::printf("  codec object                 %8.1f fps\n", best);
    std::printf("  ffmpeg, whole command        %8.1f fps   ratio %6.1f %%\n", ffmpeg, 100.0 * best / ffmpeg);
    if (ffmpegCorrected > 0.0)
        std::printf("  ffmpeg, start-up taken off   %8.1f fps   ratio %6.1f %%\n", ffmpegCorrected,
                    100.0 * best / ffmpegCorrected);
    return true;
}

}  // namespace

// Optional argument: the length of the inputs in seconds (10 by default); longer inputs weigh ffmpeg's
// start-up less.
int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
        return 2;
    }
    const TemporaryFolder scratch("krell_video_codec_bench");
    setenv("KRELL_REGISTRY", scratch.File("registry.reg").c_str(), 1);
    if (FAILED(KrellMediaRegisterInProcess())) {
        std::fprintf(stderr, "cannot register the media library's classes\n");
        return 1;
    }
    const std::filesystem::path theora = scratch.File("theora_720p.ogg");
    const std::filesystem::path avi = scratch.File("xvid_720p.avi");
    const std::filesystem::path ogm = scratch.File("xvid_720p.ogm");
    const std::string source =
        "-f lavfi -i testsrc=size=1280x720:rate=25 -t " + std::to_string(seconds) + " ";
    if (!RunFfmpeg(source + "-pix_fmt yuv420p -c:v libtheora -q:v 7 -g 64 '" + theora.string() + "'") ||
        !RunFfmpeg(source + "-c:v mpeg4 -vtag XVID -bf 0 -g 64 -q:v 4 '" + avi.string() + "'") ||
        std::system(
            ("ogmmerge -q -o '" + ogm.string() + "' '" + avi.string() + "' >/dev/null 2>&1").c_str()) != 0) {
        std::fprintf(stderr, "cannot make the inputs (ffmpeg, ogmmerge)\n");
        return 1;
    }
    bool ok = Measure("Theora 720p", theora, kCodecTheora, MakeFourCC("THEO"));
    ok = Measure("XviD OGM 720p", ogm, kCodecMpeg4, MakeFourCC("XVID")) && ok;
    KrellMediaRevokeInProcess();
    return ok ? 0 : 1;
}
