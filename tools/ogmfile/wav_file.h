// WAV files of 16-bit PCM: reading the input of `write`, writing the output of `audio` and the example
// tone. The format block is a WAVEFORMATEX (PCM up to two channels, WAVE_FORMAT_EXTENSIBLE above), as the
// component puts in front of the audio it delivers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct PcmFormat {
    int channels = 0;
    int sampleRate = 0;
};

class WavReader {
  public:
    // Throws ToolError for a file that is not 16-bit PCM WAV or whose chunks do not fit the file.
    explicit WavReader(const std::string& path);
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    const PcmFormat& Format() const { return format_; }
    // Up to `frames` sample frames of interleaved little-endian samples; an empty block at the end.
    std::vector<std::uint8_t> Read(std::size_t frames);

  private:
    std::string path_;
    FILE* file_ = nullptr;
    PcmFormat format_;
    std::uint64_t dataLeft_ = 0;
};

class OutputFile;

// Writes through OutputFile: the file takes its name only at Close, and is given up when the writer goes
// away without it.
class WavWriter {
  public:
    // `formatBlock` is the WAVEFORMATEX (18 + cbSize bytes) of the samples to come; `name` is what messages
    // call the file (the path by default).
    WavWriter(const std::string& path, const std::vector<std::uint8_t>& formatBlock, bool raw,
              const std::string& name = {});
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void Write(const std::uint8_t* data, std::size_t size);
    // Writes the chunk sizes and gives the file its name.
    void Close();

  private:
    std::unique_ptr<OutputFile> file_;
    bool raw_;
    std::uint64_t dataBytes_ = 0;
    std::size_t headerBytes_ = 0;
};

// The 18-byte WAVEFORMATEX of 16-bit PCM (for up to two channels; an extensible block above).
std::vector<std::uint8_t> PcmFormatBlock(const PcmFormat& format);
