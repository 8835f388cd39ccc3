// Opens arbitrary bytes as an Ogg file, scans it, reads every packet of every stream reader, performs a few
// seeks chosen by the input and reads on after each, then reads through the COgm glue.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_media_info.h"
#include "ogg_reader/ogm_stream_reader.h"

namespace {

// Touches every byte so that a payload reaching past its packet is caught.
volatile std::uint8_t sink;
void Touch(const BYTE* data, std::uint32_t n) {
    std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < n; ++i) sum ^= data[i];
    // The volatile store keeps the compiler from dropping the reads above.
    sink = sum;
}

// Stops at the first call that yields no packet or after `limit` calls. A packet of zero bytes
// counts as read and does not end the loop.
void ReadPackets(OgmStreamReader& reader, int limit) {
    for (int i = 0; i < limit; ++i) {
        const BYTE* data = nullptr;
        bool key = false, got = false;
        const std::uint32_t n = reader.ReadPacket(&data, &key, &got);
        if (!got) return;
        if (n > 0) Touch(data, n);
    }
}

// Asks for a full buffer each time and stops when the reader returns 0, so the buffer must not be
// empty.
void ReadAudio(OgmStreamReader& reader, std::vector<BYTE>& buffer) {
    while (std::uint32_t n = reader.ReadAudioBytes(buffer.data(), static_cast<std::uint32_t>(buffer.size())))
        Touch(buffer.data(), n);
}

// Builds a big-endian number from up to four input bytes, then shifts its range below zero. Bytes
// 10 00 00 00 give 0; with `at` past the input t stays 0 and the result is -2147483648.
std::int64_t TimeFrom(const std::uint8_t* data, std::size_t size, std::size_t at) {
    std::int64_t t = 0;
    for (std::size_t i = 0; i < 4 && at + i < size; ++i) t = (t << 8) | data[at + i];
    return (t - 0x10000000) * 8;  // negative times included
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The memory file is reopened below through /proc/self/fd, which gives the reader its own file
    // offset starting at 0, wherever the writes left this one.
    const int fd = memfd_create("ogg_reader_fuzz", 0);
    if (fd < 0) return 0;
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    {
        // The inner scope destroys the reader before the descriptor is closed, and `info`,
        // declared first, outlives the COgm built on it.
        OgmMediaInfo info;
        COgm ogm(info);
        if (ogm.Open("/proc/self/fd/" + std::to_string(fd)) && ogm.Parse(nullptr)) {
            std::vector<BYTE> buffer(16348);
            for (const auto& reader : ogm.Readers()) {
                ReadPackets(*reader, 100000);
                for (std::size_t s = 0; s < 3; ++s) {
                    // The seek times come from bytes 16, 20 and 24 of the same input that is
                    // parsed as the file, so every stream reader gets the same three times.
                    const std::int64_t t = TimeFrom(data, size, 16 + 4 * s);
                    if (reader->SeekToKeyframe(t)) ReadPackets(*reader, 64);
                    if (reader->Seek(t)) ReadAudio(*reader, buffer);
                }
                std::size_t position;
                reader->FindPage(TimeFrom(data, size, 40), &position);
            }
            for (std::uint32_t track = 0; track < ogm.GetAudioTrackCount(); ++track) {
                ogm.SelectAudioTrack(track);
                if (ogm.SeekAudio(TimeFrom(data, size, 44))) {
                    // The count must not exceed the size of `buffer` set above; change the two
                    // together.
                    while (std::uint32_t n = ogm.ReadAudioBytes(buffer.data(), 16348))
                        Touch(buffer.data(), n);
                }
            }
            if (ogm.SeekVideo(TimeFrom(data, size, 48))) {
                const BYTE* packet = nullptr;
                bool key = false, got = false;
                const std::uint32_t n = ogm.ReadVideoPacket(&packet, &key, &got);
                if (got && n > 0) Touch(packet, n);
            }
            for (std::uint32_t track = 0; track < ogm.GetTextTrackCount(); ++track) {
                ogm.SelectTextTrack(track);
                ogm.SeekText(TimeFrom(data, size, 52) / 10000);
                const BYTE* packet = nullptr;
                bool key = false, got = false;
                const std::uint32_t n = ogm.ReadTextPacket(&packet, &key, &got);
                if (got && n > 0) Touch(packet, n);
            }
        }
    }
    close(fd);
    return 0;
}
