/*
 * Sets up one media library environment for the whole test process and gives the codec tests their
 * file, shell and buffer helpers. The environment is registered during static initialization, and
 * its SetUp stores the scratch folder's path before the first test runs. Until then ScratchDir()
 * returns an empty path, so call it from test bodies, not from static initializers.
 */
#include "tests/media_library/audio_codecs/media_test_env.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

extern "C" {
#include <libavutil/log.h>
}

#include "media_objects/class_ids.h"
#include "tests/support/media_library_environment.h"

namespace {

std::filesystem::path& Scratch() {
    static std::filesystem::path dir;
    return dir;
}

class MediaEnvironment : public MediaLibraryEnvironment {
  public:
    MediaEnvironment() : MediaLibraryEnvironment("krell_codecs_test") {}
    void SetUp() override {
        MediaLibraryEnvironment::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // checked for here.
        if (::testing::Test::HasFatalFailure()) return;
        Scratch() = Directory();
        // The damaged-stream tests make libavcodec complain about every broken frame.
        av_log_set_level(AV_LOG_QUIET);
    }
};

// gtest owns the environment and deletes it; this pointer must not be deleted.
const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new MediaEnvironment);

}  // namespace

// libvorbisenc 1.3.7 loses one block of its mode setup for every surround (more than two channels) encoder it
// sets up; the leak is the library's own and is reproduced by a plain C program using it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:vorbis_encode_setup_init\n";
}

const std::filesystem::path& ScratchDir() {
    return Scratch();
}

bool Run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that can't be opened gives an empty vector, just like an empty file.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<int16_t> ReadS16(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    // An odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

ComPtr<IKrellMediaData> MakeAudioBuffer(const std::vector<uint8_t>& header, const uint8_t* payload,
                                        size_t size) {
    ComPtr<IKrellMediaData> data = CreateMedia<IKrellMediaData>(CLSID_KrellAudioData);
    if (!data) return data;
    EXPECT_EQ(data->AllocateBuffer(static_cast<LONG>(header.size() + size)), S_OK);
    BYTE* buffer = nullptr;
    data->get_Buffer(&buffer);
    std::memcpy(buffer, header.data(), header.size());
    // A 37-byte header and a 40-byte payload fill 77 bytes, the payload starting at offset 37. A
    // null payload still reserves its size but copies nothing.
    if (size && payload) std::memcpy(buffer + header.size(), payload, size);
    return data;
}

std::vector<uint8_t> BufferBytes(IKrellMediaData* data) {
    BYTE* buffer = nullptr;
    LONG size = 0;
    EXPECT_EQ(data->get_Buffer(&buffer), S_OK);
    EXPECT_EQ(data->get_DataSize(&size), S_OK);
    return std::vector<uint8_t>(buffer, buffer + size);
}
