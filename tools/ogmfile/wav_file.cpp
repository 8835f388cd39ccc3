#include "tools/ogmfile/wav_file.h"

#include <cerrno>
#include <cstring>

#include "media_objects/pcm_header.h"
#include "platform/win_media_types.h"
#include "tools/ogmfile/output_file.h"
#include "tools/ogmfile/tool_error.h"

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> PcmFormatBlock(const PcmFormat& format) {
    return PcmWaveFormatBytes(static_cast<DWORD>(format.sampleRate), static_cast<WORD>(format.channels), 16);
}

WavReader::WavReader(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "rb")) {
    if (!file_) throw ToolError(path + ": " + std::strerror(errno));
    auto fail = [&](const std::string& why) {
        std::fclose(file_);
        file_ = nullptr;
        throw ToolError(path + ": " + why);
    };
    std::uint8_t riff[12];
    if (std::fread(riff, 1, 12, file_) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        fail("not a WAV file");
    bool haveFormat = false;
    for (;;) {
        std::uint8_t chunk[8];
        if (std::fread(chunk, 1, 8, file_) != 8) fail(haveFormat ? "no data chunk" : "no format chunk");
        const std::uint32_t size = Le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || size > 1024) fail("bad format chunk");
            std::vector<std::uint8_t> fmt(size);
            if (std::fread(fmt.data(), 1, size, file_) != size) fail("the format chunk is cut short");
            if (size % 2) std::fgetc(file_);
            std::uint16_t tag = Le16(&fmt[0]);
            const int channels = Le16(&fmt[2]);
            const std::uint32_t rate = Le32(&fmt[4]);
            const int bits = Le16(&fmt[14]);
            if (tag == WAVE_FORMAT_EXTENSIBLE && size >= 40 &&
                std::memcmp(&fmt[24], &KSDATAFORMAT_SUBTYPE_PCM, 16) == 0)
                tag = WAVE_FORMAT_PCM;
            if (tag != WAVE_FORMAT_PCM || bits != 16) fail("only 16-bit PCM WAV files can be read");
            if (channels <= 0 || channels > 255 || rate == 0 || rate > 1000000)
                fail("bad channel count or rate");
            format_.channels = channels;
            format_.sampleRate = static_cast<int>(rate);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) fail("the data chunk comes before the format chunk");
            dataLeft_ = size;
            return;
        } else if (std::fseek(file_, static_cast<long>(size) + (size % 2), SEEK_CUR) != 0) {
            fail("damaged chunk");
        }
    }
}

WavReader::~WavReader() {
    if (file_) std::fclose(file_);
}

std::vector<std::uint8_t> WavReader::Read(std::size_t frames) {
    const std::size_t frameBytes = 2 * static_cast<std::size_t>(format_.channels);
    std::uint64_t wanted = static_cast<std::uint64_t>(frames) * frameBytes;
    if (wanted > dataLeft_) wanted = dataLeft_ - dataLeft_ % frameBytes;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(wanted));
    const std::size_t got = std::fread(block.data(), 1, block.size(), file_);
    // A data chunk that claims more than the file holds ends where the file ends.
    block.resize(got - got % frameBytes);
    dataLeft_ = got < wanted ? 0 : dataLeft_ - got;
    return block;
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
