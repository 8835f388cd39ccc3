// Drives the whole component through its interface on arbitrary files: the input is written to a file, which
// a new COGMFile3 opens; then video frames and audio are read, the file is sought a few times with reading
// after each seek, video is read again and the file closed.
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

#include "component/ogm_file_interface.h"
#include "component/registration/ogm_file_module.h"
#include "fuzz/media_library/fuzz_environment.h"
#include "media_objects/media_data.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/error_info.h"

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

void Run(const std::uint8_t* data, std::size_t size) {
    Choices choose(data, size);
    ComPtr<IOGMFile3> file = CreateFuzzObject<IOGMFile3>(CLSID_OGMFile3);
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
