// PcmInput: the sound of a WAV file (any PCM depth, float, A-law, mu-law; or of another file libavformat
// reads) as the interleaved 16-bit PCM that the component's Vorbis encoder takes, converted by
// libswresample at the source's rate and channel count.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/ogmfile/media_input.h"
#include "tools/ogmfile/wav_file.h"

struct SwrContext;

class PcmInput {
  public:
    // `path` or "-" for standard input. Throws ToolError for a file without sound the tool can decode.
    explicit PcmInput(const std::string& path);
    ~PcmInput();
    PcmInput(const PcmInput&) = delete;
    PcmInput& operator=(const PcmInput&) = delete;

    const PcmFormat& Format() const { return format_; }
    // The next block of 4096 sample frames (interleaved little-endian 16-bit; fewer at the end); false once
    // all are read.
    bool Read(std::vector<std::uint8_t>* samples);
    const MediaInput& Input() const { return input_; }

  private:
    struct SwrDeleter {
        void operator()(SwrContext* context) const;
    };

    MediaInput input_;
    PcmFormat format_;
    std::unique_ptr<SwrContext, SwrDeleter> converter_;
    std::vector<std::uint8_t> pending_;  // converted, not handed out yet
    bool ended_ = false;
};
