#include "tools/ogmfile/wav_file.h"

#include "media_objects/pcm_header.h"
#include "platform/win_media_types.h"
#include "tools/ogmfile/output_file.h"

namespace {

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> PcmFormatBlock(const PcmFormat& format) {
    return PcmWaveFormatBytes(static_cast<DWORD>(format.sampleRate), static_cast<WORD>(format.channels), 16);
}

WavWriter::WavWriter(const std::string& path, const std::vector<std::uint8_t>& formatBlock, bool raw,
                     const std::string& name)
    : file_(std::make_unique<OutputFile>(path, name.empty() ? path : name)), raw_(raw) {
    if (raw_) return;
    std::vector<std::uint8_t> header;
    // The sizes are known at Close; until then, and for good on an output that cannot seek (a pipe), they
    // read "as long as the stream goes", as streaming WAV writers mark them.
    header.insert(header.end(),
                  {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe32(header, static_cast<std::uint32_t>(formatBlock.size()));
    header.insert(header.end(), formatBlock.begin(), formatBlock.end());
    if (formatBlock.size() % 2) header.push_back(0);
    header.insert(header.end(), {'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF});
    headerBytes_ = header.size();
    file_->Write(header.data(), header.size());
}

WavWriter::~WavWriter() = default;

void WavWriter::Write(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    file_->Write(data, size);
    dataBytes_ += size;
}

void WavWriter::Close() {
    if (!raw_ && file_->CanOverwrite()) {
        // Sizes beyond what the 32-bit fields hold are written as their largest value.
        const std::uint64_t limit = 0xFFFFFFFFull - headerBytes_;
        const auto data = static_cast<std::uint32_t>(dataBytes_ > limit ? limit : dataBytes_);
        std::vector<std::uint8_t> riffSize, dataSize;
        PutLe32(riffSize, static_cast<std::uint32_t>(data + headerBytes_ - 8));
        PutLe32(dataSize, data);
        file_->Overwrite(4, riffSize.data(), 4);
        file_->Overwrite(headerBytes_ - 4, dataSize.data(), 4);
    }
    file_->Commit();
}
