// A page that holds stream headers only comes before every frame and sample, so its granule is 0. A damaged
// or hostile one carrying the largest granule once made the duration some 29 000 years; it is read as no
// time, and every duration stays that of the clean file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>

#include "component/ogm_file_interface.h"
#include "fuzz/ogg_structure/ogg_pages.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "tests/support/component_calls.h"
#include "tests/support/module_environment.h"

namespace {

ModuleEnvironment* const environment = static_cast<ModuleEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new ModuleEnvironment("krell-header-granule")));

struct Durations {
    double video = -1.0, audio = -1.0;
    bool operator==(const Durations&) const = default;
};

Durations DurationsOf(const OggBytes& bytes) {
    const std::string path = environment->Directory() + "/header_granule.ogg";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ComPtr<IOGMFile3> c;
    Durations d;
    if (FAILED(CoCreateInstance(CLSID_OGMFile3, nullptr, CLSCTX_INPROC_SERVER, IOGMFile3::iid,
                                c.ReleaseAndGetVoidAddressOf())) ||
        FAILED(Open(c.Get(), path)))
        return d;
    c->get_videoDuration(&d.video);
    c->get_audioDuration(&d.audio);
    c->CloseFile();
    return d;
}

TEST(HeaderPageGranule, TheLargestGranuleOnAHeaderPageIsNoTime) {
    struct Case {
        const char* fixture;
        std::size_t headerPages;  // the pages before the first data page
    } cases[] = {
        {"theora_vorbis.ogg", 4},  // Theora and Vorbis identification, then their comment and setup headers
        {"ogm_xvid_pcm.ogm", 4},   // OGM video and audio stream headers, then their comments
    };
    for (const Case& c : cases) {
        std::ifstream in(Fixture(c.fixture), std::ios::binary);
        const OggBytes clean{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(clean.empty()) << c.fixture;
        const Durations expected = DurationsOf(clean);
        ASSERT_GT(expected.video, 0.0) << c.fixture;
        ASSERT_GT(expected.audio, 0.0) << c.fixture;
        for (std::size_t page = 0; page < c.headerPages; ++page) {
            SCOPED_TRACE(testing::Message() << c.fixture << ", page " << page);
            OggFileLayout layout = OggFileLayout::Split(clean.data(), clean.size());
            layout.Page(page).granule = std::numeric_limits<std::int64_t>::max();
            const Durations d = DurationsOf(layout.Join());
            EXPECT_EQ(d.video, expected.video);
            EXPECT_EQ(d.audio, expected.audio);
        }
    }
}

}  // namespace
