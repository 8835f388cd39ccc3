// Drives the whole component through its interface on arbitrary files: the input is written to a file, which
// a new COGMFile3 opens; then video frames and audio are read, the file is sought a few times with reading
// after each seek, video is read again and the file closed. The extension interface's comments, cues and
// stored packets are read once after opening.
//
// The choices made on the way (compressed or decoded video, audio durations and sample counts, seek times as
// fractions of the longest duration, a few before the start or past the end) come from a hash of the input,
// so that they change with every mutation while the Ogg pages stay intact. Every object handed out is read
// to its data size, and no file descriptor may outlive CloseFile.
//
// The work per input is bounded so that the target explores: at most a dozen frames and audio requests of
// at most 250 ms or 8192 samples between the seeks. (scripts/run-fuzz refuses allocations over 256 MB.)
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "component/ogm_file_extension.h"
#include "component/ogm_file_interface.h"
#include "component/registration/ogm_file_module.h"
#include "fuzz/media_library/fuzz_environment.h"
#include "media_objects/media_data.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/error_info.h"
#include "platform/safearray.h"

namespace {

std::string& InputPath() {
    static std::string path;
    return path;
}

// FNV-1a over the input, then a splitmix step per draw.
class Choices {
  public:
    Choices(const std::uint8_t* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) state_ = (state_ ^ data[i]) * 0x100000001B3ull;
    }
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 <= value < n
    std::uint64_t Below(std::uint64_t n) { return Next() % n; }

  private:
    std::uint64_t state_ = 0xCBF29CE484222325ull;
};

volatile BYTE sink;

// Reads every byte a handed-out object holds, then releases it.
void Consume(IUnknown* object) {
    if (!object) return;
    if (ComPtr<IKrellMediaData> media = QueryAs<IKrellMediaData>(object)) {
        BYTE* buffer = nullptr;
        LONG dataSize = 0, bufferSize = 0;
        if (SUCCEEDED(media->get_Buffer(&buffer)) && SUCCEEDED(media->get_DataSize(&dataSize)) &&
            SUCCEEDED(media->get_BufferSize(&bufferSize))) {
            if (dataSize < 0 || dataSize > bufferSize || (dataSize > 0 && !buffer)) {
                std::fprintf(stderr, "component handed out a buffer with a bad data size\n");
                std::abort();
            }
            BYTE x = 0;
            for (LONG i = 0; i < dataSize; ++i) x ^= buffer[i];
            sink = x;
        }
    }
    object->Release();
}

// Reads every byte of a text or packet the extension gave.
void Touch(const std::string& bytes) {
    BYTE x = 0;
    for (char c : bytes) x ^= static_cast<BYTE>(c);
    sink = x;
}

void ReadVideo(IOGMFile3* file, int frames) {
    for (int i = 0; i < frames; ++i) {
        IUnknown* video = nullptr;
        const HRESULT hr = file->ReadVideo(&video);
        const bool got = video != nullptr;
        Consume(video);
        if (FAILED(hr) || !got) return;
    }
}

void ReadAudio(IOGMFile3* file, Choices& choose, int times) {
    for (int i = 0; i < times; ++i) {
        IUnknown* audio = nullptr;
        HRESULT hr;
        if (choose.Below(4) == 0)
            hr = file->ReadAudioSamples(static_cast<LONG>(choose.Below(8193)), &audio);
        else
            hr = file->ReadAudio(static_cast<double>(1 + choose.Below(250)), &audio);
        const bool got = audio != nullptr;
        Consume(audio);
        if (FAILED(hr) || !got) return;
    }
}

int LowestFreeDescriptor() {
    const int fd = dup(0);
    if (fd >= 0) close(fd);
    return fd;
}

bool WriteInput(const std::uint8_t* data, std::size_t size) {
    const int fd = open(InputPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return close(fd) == 0;
}

// The extension's members on the open file: every track's stream (serial, start, codec, place) and
// comments, every text track's cues, a few stored packets of every audio track and the frame rate, each
// text and byte array taken to its end.
void ReadExtension(IOGMFile3* file, Choices& choose) {
    ComPtr<IKrellOGMFileExtension> extension = QueryAs<IKrellOGMFileExtension>(file);
    if (!extension) std::abort();
    LONG audioTracks = 0, textTracks = 0;
    file->get_audioTracksCount(&audioTracks);
    file->get_dataTracksCount(&textTracks);
    const LONG counts[] = {1, audioTracks, textTracks};
    for (LONG kind = KrellTrackVideo; kind <= KrellTrackText; ++kind) {
        for (LONG track = 0; track < counts[kind]; ++track) {
            ULONG serial = 0;
            double start = 0;
            BStr codec;
            if (SUCCEEDED(extension->GetTrackStream(kind, track, &serial, &start,
                                                    codec.ReleaseAndGetAddressOf()))) {
                Touch(codec.Utf8());
                LONG index = -1;
                extension->GetStreamIndex(serial, &index);
            }
            LONG entries = 0;
            extension->GetTrackCommentCount(kind, track, &entries);
            for (LONG i = 0; i < entries; ++i) {
                BStr entry;
                extension->GetTrackComment(kind, track, i, entry.ReleaseAndGetAddressOf());
                Touch(entry.Utf8());
            }
        }
    }
    for (LONG track = 0; track < textTracks; ++track) {
        LONG cues = 0;
        extension->GetTextCueCount(track, &cues);
        for (LONG i = 0; i < cues; ++i) {
            double start = 0, duration = 0;
            BStr text;
            extension->GetTextCue(track, i, &start, &duration, text.ReleaseAndGetAddressOf());
            Touch(text.Utf8());
        }
    }
    for (LONG track = 0; track < audioTracks; ++track) {
        for (int i = 0, n = 1 + static_cast<int>(choose.Below(8)); i < n; ++i) {
            SAFEARRAY* packet = nullptr;
            double start = 0, duration = 0;
            LONGLONG granule = -1;
            extension->ReadStoredAudioPacket(track, &packet, &start, &duration, &granule);
            if (!packet) break;
            LONG upper = -1;
            void* bytes = nullptr;
            if (SUCCEEDED(SafeArrayGetUBound(packet, 1, &upper)) &&
                SUCCEEDED(SafeArrayAccessData(packet, &bytes))) {
                Touch(std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(upper + 1)));
                SafeArrayUnaccessData(packet);
            }
            SafeArrayDestroy(packet);
        }
    }
    LONG numerator = 0, denominator = 0;
    extension->GetVideoFrameRate(&numerator, &denominator);
    extension->put_SubtitlesOnDecodedVideo(choose.Below(2) == 0 ? VARIANT_TRUE : VARIANT_FALSE);
}

void Run(const std::uint8_t* data, std::size_t size) {
    Choices choose(data, size);
    ComPtr<IOGMFile3> file = CreateFuzzObject<IOGMFile3>(CLSID_OGMFile3);
    // Each input is scanned for what it is, and nothing is written into the user's cache folder.
    if (ComPtr<IKrellOGMFileExtension> extension = QueryAs<IKrellOGMFileExtension>(file.Get()))
        extension->put_IndexCacheEnabled(VARIANT_FALSE);
    file->put_CompressedVideo(choose.Below(4) == 0 ? VARIANT_TRUE : VARIANT_FALSE);
    BStr path(InputPath());
    if (FAILED(file->OpenFile(path.Get()))) {
        file->CloseFile();
        return;
    }
    double videoDuration = 0, audioDuration = 0;
    file->get_videoDuration(&videoDuration);
    file->get_audioDuration(&audioDuration);
    const double longest = videoDuration > audioDuration ? videoDuration : audioDuration;

    ReadExtension(file.Get(), choose);
    ReadVideo(file.Get(), 1 + static_cast<int>(choose.Below(4)));
    ReadAudio(file.Get(), choose, 1 + static_cast<int>(choose.Below(3)));
    for (int s = 0; s < 2; ++s) {
        // Mostly inside the file; now and then before its start or past its end.
        const double fraction = static_cast<double>(choose.Below(1201)) / 1000.0 - 0.1;
        file->Seek(fraction * longest);
        ReadVideo(file.Get(), 1 + static_cast<int>(choose.Below(3)));
        ReadAudio(file.Get(), choose, 1 + static_cast<int>(choose.Below(2)));
    }
    ReadVideo(file.Get(), 1 + static_cast<int>(choose.Below(2)));
    file->CloseFile();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzEnvironment();
    if (FAILED(KrellOGMFile3RegisterInProcess())) {
        std::fprintf(stderr, "the component's class could not be registered\n");
        std::abort();
    }
    InputPath() = (FuzzScratchDir() / "input.ogm").string();
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!WriteInput(data, size)) std::abort();
    const int before = LowestFreeDescriptor();
    Run(data, size);
    // Error objects are kept per thread until the next failure replaces them; drop the last one.
    SetErrorInfo(0, nullptr);
    if (LowestFreeDescriptor() != before) {
        std::fprintf(stderr, "a file descriptor outlived CloseFile and the object\n");
        std::abort();
    }
    return 0;
}
