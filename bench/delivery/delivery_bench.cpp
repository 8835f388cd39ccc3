// What the reading members cost (Theora with a key frame every 64 frames, and MPEG-4 in OGM; short 720p
// inputs and inputs as long as a film, see make_inputs_and_run.sh):
// - ReadVideo per frame, over the first frames of the file, against the video codec object fed the same
//   packets (the packets read and wrapped in compressed frames before its clock starts);
// - Seek(T) followed by the ReadVideo that gives the frame at T, for targets spread over the whole file,
//   against the video codec object decoding the packets from the key frame before T up to the picture at T,
//   and against libavformat in process (av_seek_frame backwards, then decoding until the picture at T; the
//   file opened beforehand). Beside each time stands the number of file bytes the process read for it (the
//   growth of /proc/self/io's rchar), and for decoding from the key frame the bytes of the packets it was
//   given: what a seek has to read at the least. A line fitted through the targets tells how time and bytes
//   grow with the target's position in the file.
// KRELL_BENCH_TARGETS places the targets in their groups of pictures (see TargetPlaces), and
// KRELL_BENCH_LIBAV_THREADS sets libavcodec's thread count (one per core without it).
// Best time of several runs each, every side measured in blocks of its own; the figures are printed,
// nothing is asserted.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "component/ogm_file_interface.h"
#include "component/registration/ogm_file_module.h"
#include "media_library/media_library_module.h"
#include "media_objects/class_ids.h"
#include "media_objects/codec_ids.h"
#include "media_objects/codecs.h"
#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_media_info.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/safearray.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 3;
// Frames the per-frame costs are measured over: enough for a steady figure, few enough that a film-length
// input does not take minutes a run; on inputs of large frames, as many as make up the packet bytes below.
constexpr std::size_t kPerFrameLimit = 3000;
constexpr std::size_t kPerFrameBytes = 64 << 20;
// Where the seek targets stand, as fractions of the video: its start, its end and evenly between.
constexpr double kFirstTarget = 0.01, kLastTarget = 0.99;
constexpr int kTargetSteps = 20;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class T>
ComPtr<T> Create(REFCLSID clsid) {
    ComPtr<T> object;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<T>(), object.ReleaseAndGetVoidAddressOf());
    return object;
}

// Bytes the process has read from files so far, through any read call (the kernel's count of this process,
// /proc/self/io "rchar"); -1 when it cannot be read.
long long BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

struct Stream {
    std::vector<ComPtr<IKrellMediaData>> packets;  // compressed frames, with time stamps and key flags
    std::vector<bool> keys;
    std::vector<std::size_t> sizes;  // bytes of each packet
    double frameMs = 0.0;
    ComPtr<IKrellVideoFormat> format;  // what the component gives its codec
};

// The packets the component's reader gives, wrapped as the component wraps them, and the codec's format.
Stream Load(const std::string& path) {
    Stream s;
    OgmMediaInfo info;
    COgm ogm(info);
    if (!ogm.Open(path) || !ogm.Parse(nullptr)) return s;
    s.frameMs = 1000.0 / info.GetFrameRate();
    for (int n = 0;; ++n) {
        const BYTE* data = nullptr;
        bool key = false, got = false;
        const std::uint32_t size = ogm.ReadVideoPacket(&data, &key, &got);
        if (!got) break;
        if (size == 0 || !data) continue;
        ComPtr<IKrellCompressedVideoFrame> frame =
            Create<IKrellCompressedVideoFrame>(CLSID_KrellCompressedVideoFrame);
        frame->AllocateBuffer(static_cast<LONG>(size));
        BYTE* buffer = nullptr;
        frame->get_Buffer(&buffer);
        std::memcpy(buffer, data, size);
        frame->put_TimeStamp(n * s.frameMs);
        frame->put_IsKeyFrame(key ? VARIANT_TRUE : VARIANT_FALSE);
        s.packets.push_back(frame);
        s.keys.push_back(key);
        s.sizes.push_back(size);
    }
    ComPtr<IKrellVideoFormat> format;
    if (ogm.IsTheora()) {
        ComPtr<IKrellVideoCodecFormat> theora = Create<IKrellVideoCodecFormat>(CLSID_KrellTheoraVideoFormat);
        std::uint32_t total = 0;
        SAFEARRAY* headers = ogm.GetTheoraHeaders(&total);
        theora->SetDefaultProperties();
        theora->put_ExtraData(headers);
        SafeArrayDestroy(headers);
        format = theora.As<IKrellVideoFormat>();
        format->put_CodecId(kCodecTheora);
    } else {
        format = Create<IKrellVideoFormat>(CLSID_KrellVideoFormat);
        format->put_CodecId(kCodecMpeg4);
    }
    format->put_FourCC(info.GetFourCC());
    format->put_Width(info.GetWidth());
    format->put_Height(info.GetHeight());
    format->put_FrameRate(info.GetFrameRate());
    s.format = format;
    return s;
}

ComPtr<IKrellVideoCodec> StartCodec(const Stream& s) {
    ComPtr<IKrellVideoCodec> codec = Create<IKrellVideoCodec>(CLSID_KrellVideoCodec);
    if (!codec || FAILED(codec->put_InputFormat(s.format.Get())) || FAILED(codec->BeginDecoding()))
        return nullptr;
    return codec;
}

ComPtr<IOGMFile3> OpenComponent(const std::string& path) {
    ComPtr<IOGMFile3> c;
    CoCreateInstance(CLSID_OGMFile3, nullptr, CLSCTX_INPROC_SERVER, IOGMFile3::iid,
                     c.ReleaseAndGetVoidAddressOf());
    BStr name(path);
    if (!c || FAILED(c->OpenFile(name.Get()))) return nullptr;
    return c;
}

// Seconds for all pictures through the codec object; `pictures` counts them.
// How many of the first packets the per-frame costs are measured over.
std::size_t PerFrameCount(const Stream& s) {
    std::size_t count = 0, bytes = 0;
    while (count < s.packets.size() && count < kPerFrameLimit && bytes < kPerFrameBytes)
        bytes += s.sizes[count++];
    return count;
}

double CodecDecodeAll(const Stream& s, std::size_t* pictures) {
    ComPtr<IKrellVideoCodec> codec = StartCodec(s);
    *pictures = 0;
    auto take = [&] {
        ComPtr<IKrellMediaData> out;
        if (codec->GetOutput(out.ReleaseAndGetAddressOf()) != S_OK || !out) return false;
        ++*pictures;
        return true;
    };
    const Clock::time_point start = Clock::now();
    const std::size_t count = PerFrameCount(s);
    for (std::size_t i = 0; i < count; ++i) {
        codec->PutInput(0, s.packets[i].Get());
        take();
    }
    codec->PutInput(1, nullptr);
    while (take()) {
    }
    return Since(start);
}

double ReadVideoAll(const std::string& path, std::size_t count, std::size_t* frames) {
    ComPtr<IOGMFile3> c = OpenComponent(path);
    *frames = 0;
    const Clock::time_point start = Clock::now();
    while (*frames < count) {
        ComPtr<IUnknown> frame;
        c->ReadVideo(frame.ReleaseAndGetAddressOf());
        if (!frame) break;
        ++*frames;
    }
    return Since(start);
}

// The key frame at or before packet `target`.
std::size_t KeyFrameBefore(const Stream& s, std::size_t target) {
    std::size_t key = target;
    while (key > 0 && !s.keys[key]) --key;
    return key;
}

// Seconds the codec object takes from the key frame before frame `target` to that frame's picture. The codec
// is started once and reset by the key frame's discontinuity mark, as the component resets its own after a
// seek, so that no start-up cost is counted.
double CodecFromKeyFrame(IKrellVideoCodec* codec, const Stream& s, std::size_t target) {
    const std::size_t key = KeyFrameBefore(s, target);
    const double wanted = static_cast<double>(target) * s.frameMs;
    const Clock::time_point start = Clock::now();
    auto reached = [&] {
        for (;;) {
            ComPtr<IKrellMediaData> out;
            if (codec->GetOutput(out.ReleaseAndGetAddressOf()) != S_OK || !out) return false;
            double t = 0.0;
            out->get_TimeStamp(&t);
            if (t >= wanted - 1e-3) return true;
        }
    };
    bool done = false;
    for (std::size_t i = key; i <= target && !done; ++i) {
        if (i == key) s.packets[i]->put_IsDiscontinuity(VARIANT_TRUE);
        codec->PutInput(0, s.packets[i].Get());
        if (i == key) s.packets[i]->put_IsDiscontinuity(VARIANT_FALSE);
        done = reached();
    }
    if (!done) {
        codec->PutInput(1, nullptr);
        reached();
    }
    return Since(start);
}

double ComponentSeek(IOGMFile3* c, double ms, long long* bytes) {
    const long long before = BytesRead();
    const Clock::time_point start = Clock::now();
    c->Seek(ms);
    ComPtr<IUnknown> frame;
    c->ReadVideo(frame.ReleaseAndGetAddressOf());
    const double seconds = Since(start);
    *bytes = BytesRead() - before;
    return seconds;
}

// libavformat and libavcodec in process, the file opened beforehand.
class LibavSeeker {
  public:
    explicit LibavSeeker(const std::string& path) {
        if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) < 0) return;
        avformat_find_stream_info(format_, nullptr);
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream_ < 0) return;
        const AVCodecParameters* par = format_->streams[stream_]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
        codec_ = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec_, par);
        // As the command line, one per core, unless KRELL_BENCH_LIBAV_THREADS names a count.
        const char* threads = std::getenv("KRELL_BENCH_LIBAV_THREADS");
        codec_->thread_count = threads ? std::atoi(threads) : 0;
        if (avcodec_open2(codec_, decoder, nullptr) < 0) avcodec_free_context(&codec_);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~LibavSeeker() {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
    }
    bool Ok() const { return codec_ != nullptr; }

    // Seconds to seek to `ms` and decode up to the picture shown there. `exact` tells whether the first
    // picture decoded was at or before `ms` (libavformat may land on the key frame after it).
    double Seek(double ms, bool* exact, long long* bytes) {
        const AVRational base = format_->streams[stream_]->time_base;
        // The picture shown at `ms` is the one whose time is at or before it: rounding to the nearest
        // time-base unit would aim at the next picture for a time in the second half of a frame.
        const int64_t target =
            av_rescale_q_rnd(static_cast<int64_t>(ms * 1000.0), AVRational{1, 1000000}, base, AV_ROUND_DOWN);
        const long long before = BytesRead();
        const Clock::time_point start = Clock::now();
        av_seek_frame(format_, stream_, target, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codec_);
        bool done = false, first = true;
        while (!done && av_read_frame(format_, packet_) >= 0) {
            if (packet_->stream_index == stream_) avcodec_send_packet(codec_, packet_);
            av_packet_unref(packet_);
            while (!done && avcodec_receive_frame(codec_, frame_) == 0) {
                const int64_t pts = frame_->best_effort_timestamp;
                if (first) *exact = pts != AV_NOPTS_VALUE && pts <= target;
                first = false;
                done = pts != AV_NOPTS_VALUE && pts >= target;
                av_frame_unref(frame_);
            }
        }
        const double seconds = Since(start);
        *bytes = BytesRead() - before;
        return seconds;
    }

  private:
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
};

// Where in its group of pictures a seek target lies: anywhere (spread evenly over the file), a number of
// packets after the key frame (decode order; with B-frames the first ones are shown before the key frame),
// or the middle of the group.
struct TargetPlace {
    std::string name;
    int offset = -1;
    bool middle = false;
};

// The places KRELL_BENCH_TARGETS names, comma-separated ("spread", "key+N", "mid"); "spread" without it.
std::vector<TargetPlace> TargetPlaces() {
    const char* list = std::getenv("KRELL_BENCH_TARGETS");
    std::vector<TargetPlace> places;
    std::string text = list ? list : "spread";
    for (std::size_t from = 0; from <= text.size();) {
        std::size_t comma = text.find(',', from);
        if (comma == std::string::npos) comma = text.size();
        const std::string name = text.substr(from, comma - from);
        from = comma + 1;
        if (name.rfind("key+", 0) == 0)
            places.push_back({name, std::atoi(name.c_str() + 4), false});
        else if (name == "mid")
            places.push_back({name, -1, true});
        else if (name == "spread")
            places.push_back({name, -1, false});
    }
    return places;
}

void MeasureSeeks(const std::string& path, const Stream& s, const TargetPlace& place);

void Measure(const std::string& path) {
    const Stream s = Load(path);
    if (s.packets.empty()) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return;
    }
    std::printf("%s: %zu packets, %.2f ms per frame\n", std::filesystem::path(path).filename().c_str(),
                s.packets.size(), s.frameMs);

    double codec = 1e9, read = 1e9;
    std::size_t pictures = 0, frames = 0;
    // Each side's runs in short blocks, the blocks in turn, so that neither side always runs first (see the
    // seeks below) and a slow spell of the machine does not take all of one side's runs.
    for (int round = 0; round < 6; ++round) {
        for (int side = 0; side < 2; ++side) {
            for (int run = 0; run < 2; ++run) {
                if ((round + side) % 2)
                    read = std::min(read, ReadVideoAll(path, PerFrameCount(s), &frames));
                else
                    codec = std::min(codec, CodecDecodeAll(s, &pictures));
            }
        }
    }
    const double codecPer = 1000.0 * codec / static_cast<double>(pictures);
    const double readPer = 1000.0 * read / static_cast<double>(frames);
    std::printf("  video codec object alone   %7.3f ms per picture (%zu pictures)\n", codecPer, pictures);
    std::printf("  ReadVideo                  %7.3f ms per frame   (%zu frames)  %+6.1f %%\n", readPer,
                frames, 100.0 * (readPer / codecPer - 1.0));

    // Targets spread over the whole video, each landing wherever it falls in its group of pictures, or, with
    // a place in the group, moved there from the key frame before them.
    for (const TargetPlace& place : TargetPlaces()) MeasureSeeks(path, s, place);
}

void MeasureSeeks(const std::string& path, const Stream& s, const TargetPlace& place) {
    std::vector<std::size_t> targets;
    for (int step = 0; step <= kTargetSteps; ++step) {
        const double fraction = kFirstTarget + (kLastTarget - kFirstTarget) * step / kTargetSteps;
        auto t = static_cast<std::size_t>(fraction * static_cast<double>(s.packets.size() - 1));
        if (place.offset >= 0 || place.middle) {
            const std::size_t key = KeyFrameBefore(s, t);
            std::size_t next = key + 1;
            while (next < s.packets.size() && !s.keys[next]) ++next;
            t = std::min(s.packets.size() - 1,
                         key + (place.middle ? (next - key) / 2 : static_cast<std::size_t>(place.offset)));
        }
        if (targets.empty() || t > targets.back()) targets.push_back(t);
    }
    std::printf("  seek targets: %s\n", place.name.c_str());
    const long long beforeOpen = BytesRead();
    ComPtr<IOGMFile3> c = OpenComponent(path);
    const long long openBytes = BytesRead() - beforeOpen;
    LibavSeeker libav(path);
    ComPtr<IKrellVideoCodec> warmCodec = StartCodec(s);
    if (!c || !libav.Ok() || !warmCodec) {
        std::fprintf(stderr, "cannot open %s for seeking\n", path.c_str());
        return;
    }
    std::printf("  OpenFile read %.1f MB\n", openBytes / 1e6);
    std::vector<bool> exact(targets.size(), false);
    // Each way of reaching a picture runs over all targets in a block of its own: interleaved with the
    // others' runs, whose decoders are created, run and freed in between, a way was seen to take up to half
    // as long again. The blocks rotate over the rounds, so that no way always runs first; the best time per
    // target counts. The bytes a way reads for a target are the same on every run.
    enum Way { kComponent, kFromKeyFrame, kLibav, kWays };
    std::vector<std::vector<double>> best(kWays, std::vector<double>(targets.size(), 1e9));
    std::vector<std::vector<long long>> bytes(kWays, std::vector<long long>(targets.size(), 0));
    for (std::size_t i = 0; i < targets.size(); ++i)
        for (std::size_t p = KeyFrameBefore(s, targets[i]); p <= targets[i]; ++p)
            bytes[kFromKeyFrame][i] += static_cast<long long>(s.sizes[p]);
    auto run = [&](int way, std::size_t i) {
        const std::size_t t = targets[i];
        const double ms = (static_cast<double>(t) + 0.5) * s.frameMs;
        bool landed = false;
        double seconds = 1e9;
        if (way == kComponent) seconds = ComponentSeek(c.Get(), ms, &bytes[kComponent][i]);
        if (way == kFromKeyFrame) seconds = CodecFromKeyFrame(warmCodec.Get(), s, t);
        if (way == kLibav) {
            seconds = libav.Seek(ms, &landed, &bytes[kLibav][i]);
            exact[i] = landed;
        }
        best[way][i] = std::min(best[way][i], seconds);
    };
    for (int round = 0; round < kWays; ++round)
        for (int w = 0; w < kWays; ++w)
            for (std::size_t i = 0; i < targets.size(); ++i)
                for (int r = 0; r < kRuns; ++r) run((round + w) % kWays, i);

    double sumSeek = 0.0, sumKey = 0.0, sumLibav = 0.0, exactSeek = 0.0, exactLibav = 0.0;
    std::size_t exactCount = 0;
    std::printf("  %-22s %-24s %-29s %s\n", "target", "Seek+ReadVideo", "codec from key frame",
                "libavformat seek+decode");
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const double seek = best[kComponent][i], key = best[kFromKeyFrame][i], av = best[kLibav][i];
        sumSeek += seek;
        sumKey += key;
        sumLibav += av;
        if (exact[i]) {
            exactSeek += seek;
            exactLibav += av;
            ++exactCount;
        }
        const double at = static_cast<double>(targets[i]) * s.frameMs / 1000.0;
        std::printf(
            "  frame %6zu (%5.0f s)  %7.2f ms %9.3f MB   %7.2f ms (%7.3f MB packets)   %7.2f ms %9.3f MB%s\n",
            targets[i], at, 1000.0 * seek, bytes[kComponent][i] / 1e6, 1000.0 * key,
            bytes[kFromKeyFrame][i] / 1e6, 1000.0 * av, bytes[kLibav][i] / 1e6,
            exact[i] ? "" : " (landed after the target)");
    }
    const double n = static_cast<double>(targets.size());
    std::printf(
        "  mean of %zu seeks: Seek+ReadVideo %.2f ms, codec from key frame %.2f ms (%+.1f %%), "
        "libavformat %.2f ms (%+.1f %%)\n",
        targets.size(), 1000.0 * sumSeek / n, 1000.0 * sumKey / n, 100.0 * (sumSeek / sumKey - 1.0),
        1000.0 * sumLibav / n, 100.0 * (sumSeek / sumLibav - 1.0));
    if (exactCount > 0)
        std::printf(
            "  the %zu seeks where libavformat started at or before the target: Seek+ReadVideo %.2f ms, "
            "libavformat %.2f ms (%+.1f %%)\n",
            exactCount, 1000.0 * exactSeek / exactCount, 1000.0 * exactLibav / exactCount,
            100.0 * (exactSeek / exactLibav - 1.0));

    // Growth with the target's position: the least-squares line through (minutes into the file, cost).
    auto slope = [&](auto cost) {
        double mx = 0.0, my = 0.0;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            mx += static_cast<double>(targets[i]) * s.frameMs / 60000.0;
            my += cost(i);
        }
        mx /= n;
        my /= n;
        double sxy = 0.0, sxx = 0.0;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const double dx = static_cast<double>(targets[i]) * s.frameMs / 60000.0 - mx;
            sxy += dx * (cost(i) - my);
            sxx += dx * dx;
        }
        return sxx > 0.0 ? sxy / sxx : 0.0;
    };
    std::printf(
        "  growth per minute of target position: Seek+ReadVideo %+.2f ms %+.3f MB, codec from key frame "
        "%+.2f ms %+.3f MB, libavformat %+.2f ms %+.3f MB\n",
        slope([&](std::size_t i) { return 1000.0 * best[kComponent][i]; }),
        slope([&](std::size_t i) { return bytes[kComponent][i] / 1e6; }),
        slope([&](std::size_t i) { return 1000.0 * best[kFromKeyFrame][i]; }),
        slope([&](std::size_t i) { return bytes[kFromKeyFrame][i] / 1e6; }),
        slope([&](std::size_t i) { return 1000.0 * best[kLibav][i]; }),
        slope([&](std::size_t i) { return bytes[kLibav][i] / 1e6; }));

    // The audio share of a seek: Seek, ReadVideo and the first 10 ms of ReadAudio, with the audio decoded and
    // with it passed on as stored (CompressedAudio: repositioned, never decoded). The difference is what
    // restarting the audio decoder and decoding up to the target cost, wherever the reposition does it.
    LONG audioTracks = 0;
    c->get_audioTracksCount(&audioTracks);
    if (audioTracks == 0) return;
    std::vector<double> withAudio[2] = {std::vector<double>(targets.size(), 1e9),
                                        std::vector<double>(targets.size(), 1e9)};
    for (int r = 0; r < kRuns; ++r) {
        for (int stored = 0; stored < 2; ++stored) {
            c->put_CompressedAudio(stored ? VARIANT_TRUE : VARIANT_FALSE);
            for (std::size_t i = 0; i < targets.size(); ++i) {
                const Clock::time_point start = Clock::now();
                c->Seek((static_cast<double>(targets[i]) + 0.5) * s.frameMs);
                ComPtr<IUnknown> frame, audio;
                c->ReadVideo(frame.ReleaseAndGetAddressOf());
                c->ReadAudio(10, audio.ReleaseAndGetAddressOf());
                withAudio[stored][i] = std::min(withAudio[stored][i], Since(start));
            }
        }
    }
    c->put_CompressedAudio(VARIANT_FALSE);
    double decoded = 0.0, stored = 0.0;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        decoded += withAudio[0][i];
        stored += withAudio[1][i];
    }
    std::printf(
        "  Seek+ReadVideo+ReadAudio(10 ms), mean of %zu: audio decoded %.2f ms, audio passed on as stored "
        "%.2f ms; audio decoding's share %.2f ms (%.1f %%)\n",
        targets.size(), 1000.0 * decoded / n, 1000.0 * stored / n, 1000.0 * (decoded - stored) / n,
        100.0 * (decoded - stored) / decoded);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...  (see make_inputs_and_run.sh)\n", argv[0]);
        return 2;
    }
    const std::filesystem::path registry = std::filesystem::temp_directory_path() /
                                           ("krell-delivery-bench-" + std::to_string(getpid()) + ".reg");
    std::ofstream(registry).close();
    setenv("KRELL_REGISTRY", registry.c_str(), 1);
    if (FAILED(KrellMediaRegisterInProcess()) || FAILED(KrellOGMFile3RegisterInProcess())) return 1;
    for (int i = 1; i < argc; ++i) Measure(argv[i]);
    KrellOGMFile3RevokeInProcess();
    KrellMediaRevokeInProcess();
    std::filesystem::remove(registry);
    return 0;
}
