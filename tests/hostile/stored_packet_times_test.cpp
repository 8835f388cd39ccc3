// The stored audio packets of the extension interface carry the start and length of each packet. Hostile
// granules can make a packet begin near one end of the 64-bit time range and finish near the other; the
// length of such a packet once overflowed. Every stored packet of every audio track comes with a start and
// a length that are finite, and no length is negative.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "component/ogm_file_extension.h"
#include "component/ogm_file_interface.h"
#include "fuzz/ogg_structure/ogg_pages.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/safearray.h"
#include "tests/support/component_calls.h"
#include "tests/support/module_environment.h"

namespace {

ModuleEnvironment* const environment = static_cast<ModuleEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new ModuleEnvironment("krell-stored-packet-times")));

// Reads every stored packet of every audio track of `bytes` and reports the first packet whose times are
// not sound ("" when all are).
std::string FirstUnsoundPacket(const OggBytes& bytes) {
    const std::string path = environment->Directory() + "/stored_packet_times.ogm";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ComPtr<IOGMFile3> c;
    if (FAILED(CoCreateInstance(CLSID_OGMFile3, nullptr, CLSCTX_INPROC_SERVER, IOGMFile3::iid,
                                c.ReleaseAndGetVoidAddressOf())) ||
        FAILED(Open(c.Get(), path)))
        return "";
    ComPtr<IKrellOGMFileExtension> extension = QueryAs<IKrellOGMFileExtension>(c.Get());
    if (!extension) return "no extension interface";
    LONG tracks = 0;
    c->get_audioTracksCount(&tracks);
    for (LONG track = 0; track < tracks; ++track) {
        for (int n = 0;; ++n) {
            SAFEARRAY* packet = nullptr;
            double start = 0.0, duration = 0.0;
            LONGLONG granule = -1;
            if (extension->ReadStoredAudioPacket(track, &packet, &start, &duration, &granule) != S_OK)
                return "track " + std::to_string(track) + ", packet " + std::to_string(n) + ": failed";
            if (!packet) break;
            SafeArrayDestroy(packet);
            if (!std::isfinite(start) || !std::isfinite(duration) || duration < 0.0)
                return "track " + std::to_string(track) + ", packet " + std::to_string(n) + ": start " +
                       std::to_string(start) + ", duration " + std::to_string(duration);
        }
    }
    c->CloseFile();
    return "";
}

// Inputs the fuzzer found, kept beside this test (tests/hostile/findings/).
std::string Finding(const std::string& name) {
    return std::string(KRELL_FIXTURE_DIR) + "/../hostile/findings/" + name;
}

TEST(StoredPacketTimes, ExtremePageTimesGiveASoundLength) {
    // A stream whose pages name times at both ends of the range (a granule near the largest value on a
    // page of a stream whose start lies near the smallest).
    std::ifstream in(Finding("stored_packet_length_overflow.ogm"), std::ios::binary);
    const OggBytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(FirstUnsoundPacket(bytes), "");
}

}  // namespace
