// Makes a 10-minute stereo file of each codec (Opus 48 kHz from opusenc at 96 kbit/s, FLAC 44.1 kHz 16-bit
// from flac --ogg, Speex 16 kHz mono from speexenc -w) and decodes every packet through the audio decoder
// object, timed from the first packet in to the last samples out with the packets read beforehand. Beside
// it: the reference decoder (opusdec --no-dither, flac -d, speexdec --no-enh) and `ffmpeg -i FILE -f null -`,
// each the whole command writing to /dev/null. Best of three runs each. The decoders are single-threaded:
// the figures are the same on 2 cores and on all.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "media_library/media_library_module.h"
#include "media_objects/class_ids.h"
#include "media_objects/codecs.h"
#include "media_objects/media_data.h"
#include "ogg_codecs/flac_header.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/win_media_types.h"
#include "tests/support/ogg_file_packets.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kRuns = 3;
constexpr int kSeconds = 600;

bool Run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

double TimeCommand(const std::string& command) {
    double best = 1e30;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        if (!Run(command + " >/dev/null 2>&1")) return -1;
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

std::vector<BYTE> Format(WORD tag, const std::vector<std::uint8_t>& first) {
    WAVEFORMATEX w{};
    w.wFormatTag = tag;
    w.cbSize = static_cast<WORD>(first.size());
    std::vector<BYTE> bytes(sizeof(w));
    std::memcpy(bytes.data(), &w, sizeof(w));
    bytes.insert(bytes.end(), first.begin(), first.end());
    return bytes;
}

// Seconds to decode every audio packet of the first stream of `file`.
double TimeDecoder(const std::string& file, WORD tag, std::size_t firstAudio) {
    const std::vector<OggStreamPackets> streams = ReadOggStreams(file);
    if (streams.empty() || streams[0].packets.size() <= firstAudio) return -1;
    const OggStreamPackets& s = streams[0];
    // FLAC: the metadata packets the first one counts (flac writes a padding block too).
    if (tag == WAVE_FORMAT_FLAC) {
        const std::optional<FlacStreamInfo> info = ParseFlacMappingPacket(s.packets[0]);
        if (!info) return -1;
        firstAudio = 1 + static_cast<std::size_t>(info->headerPackets);
    }
    const std::vector<BYTE> format = Format(tag, s.packets[0]);
    // The chunks are made beforehand: the timing covers the decoder alone.
    std::vector<ComPtr<IKrellMediaData>> chunks;
    for (std::size_t i = firstAudio; i < s.packets.size(); ++i) {
        ComPtr<IKrellMediaData> data;
        CoCreateInstance(CLSID_KrellAudioData, nullptr, CLSCTX_INPROC_SERVER, IKrellMediaData::iid,
                         data.ReleaseAndGetVoidAddressOf());
        const LONG size = static_cast<LONG>(format.size() + s.packets[i].size());
        data->AllocateBuffer(size);
        BYTE* buffer = nullptr;
        data->get_Buffer(&buffer);
        std::memcpy(buffer, format.data(), format.size());
        std::memcpy(buffer + format.size(), s.packets[i].data(), s.packets[i].size());
        data->put_DataSize(size);
        chunks.push_back(data);
    }
    double best = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        ComPtr<IKrellAudioDecoder> decoder;
        CoCreateInstance(CLSID_KrellAudioDecoder, nullptr, CLSCTX_INPROC_SERVER, IKrellAudioDecoder::iid,
                         decoder.ReleaseAndGetVoidAddressOf());
        if (!decoder) return -1;
        const auto start = Clock::now();
        for (std::size_t i = 0; i <= chunks.size(); ++i) {
            ComPtr<IKrellMediaData> out;
            if (FAILED(decoder->Convert(i < chunks.size() ? chunks[i].Get() : nullptr,
                                        out.ReleaseAndGetAddressOf())))
                return -1;
        }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("krell_audio_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    setenv("KRELL_REGISTRY", (dir / "registry.reg").c_str(), 1);
    if (KrellMediaRegisterInProcess() != S_OK) return 1;
    const std::string d = dir.string() + "/";
    const std::string tone =
        "aevalsrc=0.3*sin(2*PI*440*t)+0.1*sin(2*PI*3000*t)+0.05*random(0)|0.3*sin(2*PI*550*t)";
    const std::string make = "ffmpeg -v error -y -f lavfi -i \"" + tone +
                             ":s=%d:d=" + std::to_string(kSeconds) + "\" -bitexact %s " + d + "%s";
    char command[1024];
    std::snprintf(command, sizeof command, make.c_str(), 48000, "-c:a pcm_s16le", "s48.wav");
    bool made = Run(command);
    std::snprintf(command, sizeof command, make.c_str(), 44100, "-c:a pcm_s16le", "s44.wav");
    made = made && Run(command);
    std::snprintf(command, sizeof command, make.c_str(), 16000, "-ac 1 -c:a pcm_s16le", "m16.wav");
    made = made && Run(command) && Run("opusenc --quiet --bitrate 96 " + d + "s48.wav " + d + "a.opus") &&
           Run("flac --silent --ogg -f -o " + d + "a.oga " + d + "s44.wav") &&
           Run("speexenc --quiet -w " + d + "m16.wav " + d + "a.spx 2>/dev/null");
    if (!made) {
        std::fprintf(stderr, "audio_decoder_bench: ffmpeg, opusenc, flac and speexenc are needed\n");
        return 1;
    }
    struct Case {
        const char* name;
        std::string file;
        WORD tag;
        std::size_t firstAudio;
        std::string reference;
    };
    const Case cases[] = {
        {"Opus stereo 96k", d + "a.opus", WAVE_FORMAT_OPUS, 2,
         "opusdec --quiet --no-dither --force-wav " + d + "a.opus /dev/null"},
        {"FLAC stereo 16-bit", d + "a.oga", WAVE_FORMAT_FLAC, 0, "flac --silent -d -f -c " + d + "a.oga"},
        {"Speex wide band", d + "a.spx", WAVE_FORMAT_SPEEX, 2,
         "speexdec --quiet --no-enh " + d + "a.spx /dev/null"},
    };
    std::printf("%-20s %12s %12s %12s %10s %10s\n", "10 min of", "decoder s", "reference s", "ffmpeg s",
                "ref/ours", "ffmpeg/ours");
    for (const Case& c : cases) {
        const double ours = TimeDecoder(c.file, c.tag, c.firstAudio);
        const double reference = TimeCommand(c.reference);
        const double ffmpeg = TimeCommand("ffmpeg -v error -i " + c.file + " -f null -");
        std::printf("%-20s %12.3f %12.3f %12.3f %10.2f %10.2f\n", c.name, ours, reference, ffmpeg,
                    reference / ours, ffmpeg / ours);
    }
    KrellMediaRevokeInProcess();
    fs::remove_all(dir);
    return 0;
}
