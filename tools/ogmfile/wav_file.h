// WAV files of 16-bit PCM: writing the output of `audio` and `extract` and the example tone. The format block
// is a WAVEFORMATEX (PCM up to two channels, WAVE_FORMAT_EXTENSIBLE above), as the component puts in front of
// the audio it delivers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct PcmFormat {
    int channels = 0;
    int sampleRate = 0;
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
