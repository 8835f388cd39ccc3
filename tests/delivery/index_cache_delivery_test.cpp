// The index cache changes nothing a host sees: on every fixture, a component that opens the file again and
// takes its indexes from the cache publishes the same tracks, formats, durations and track comments and
// delivers the same pictures, audio and seeks as one that scans it, with the cache off.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "delivery_test_support.h"
#include "tests/support/ogg_fixtures.h"

namespace {

// The setting is read back after it is written, so a switch that does not take shows up here. The
// ASSERT macros return only from this helper, so after a failed one the caller still goes on to
// open its file.
void SetIndexCache(IOGMFile3* c, bool on) {
    ComPtr<IKrellOGMFileExtension> extension = QueryAs<IKrellOGMFileExtension>(c);
    ASSERT_TRUE(extension);
    ASSERT_EQ(extension->put_IndexCacheEnabled(on ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    VARIANT_BOOL now = VARIANT_FALSE;
    ASSERT_EQ(extension->get_IndexCacheEnabled(&now), S_OK);
    EXPECT_EQ(now, on ? VARIANT_TRUE : VARIANT_FALSE);
}

// One line per picture, so texts of two runs are equal only if number, order, stamps, flags and
// bytes of the pictures agree.
void WriteFrames(std::ostream& o, const std::vector<FrameInfo>& frames) {
    for (const FrameInfo& f : frames)
        o << f.md5 << ' ' << f.timeStamp << '+' << f.duration << ' ' << f.discontinuity << f.key << ' '
          << f.width << 'x' << f.height << ' ' << f.color << ' ' << Md5Hex(f.bytes.data(), f.bytes.size())
          << "\n";
}

// Reads until a call gives no buffer or `limit` calls are made. The result code is written before
// the buffer is tested, so the call that ends the track is part of the text too.
void WriteAudio(std::ostream& o, IOGMFile3* c, int limit) {
    for (int i = 0; i < limit; ++i) {
        ComPtr<IUnknown> buffer;
        o << "audio " << c->ReadAudio(100, buffer.ReleaseAndGetAddressOf());
        if (!buffer) break;
        const AudioInfo a = DescribeAudio(buffer.Get());
        o << ' ' << Md5Hex(a.header.data(), a.header.size()) << ' '
          << Md5Hex(a.samples.data(), a.samples.size()) << ' ' << a.timeStamp << '+' << a.duration << "\n";
    }
}

// The comment entries of each track, `tracks` giving the count of each kind.
void WriteComments(std::ostream& o, IOGMFile3* c, std::initializer_list<std::pair<LONG, LONG>> tracks) {
    ComPtr<IKrellOGMFileExtension> extension = QueryAs<IKrellOGMFileExtension>(c);
    for (const auto& [kind, count] : tracks) {
        for (LONG track = 0; track < count; ++track) {
            LONG entries = 0;
            o << "comments " << kind << '/' << track << ' '
              << extension->GetTrackCommentCount(kind, track, &entries);
            for (LONG i = 0; i < entries; ++i) {
                BStr entry;
                // The entry is filled by the call on the left and read by Utf8() on the right of
                // the same expression. This relies on << evaluating its operands left to right, as
                // C++17 guarantees.
                o << " | " << extension->GetTrackComment(kind, track, i, entry.ReleaseAndGetAddressOf())
                  << ' ' << entry.Utf8();
            }
            o << "\n";
        }
    }
}

// Everything the host sees of the file: the open, its properties and formats, the whole video and audio,
// and what seeks to the middle and near the end deliver.
std::string WhatTheHostSees(const std::string& path, bool cache, bool* restored) {
    // Each call makes its own component, so nothing but the index cache can carry over from one
    // open of the file to the next.
    ComPtr<IOGMFile3> c = NewLinkedComponent();
    if (!c) return "no component";
    // The switch has to be set before OpenFile, since it is that open whose use of the cache is
    // reported in `restored`.
    SetIndexCache(c.Get(), cache);
    std::ostringstream o;
    BStr name(path);
    o << "open " << c->OpenFile(name.Get()) << "\n";
    *restored = COGMFile3TestPeer::RestoredFromIndexCache(c.Get());
    // The results of these getters are not written; the zeros give a value that is the same in
    // every run where a getter leaves its output alone.
    double videoDuration = 0, audioDuration = 0;
    LONG videoTracks = 0, audioTracks = 0, dataTracks = 0, status = 0;
    c->get_Status(&status);
    c->get_videoDuration(&videoDuration);
    c->get_audioDuration(&audioDuration);
    c->get_videoTracksCount(&videoTracks);
    c->get_audioTracksCount(&audioTracks);
    c->get_dataTracksCount(&dataTracks);
    o << status << ' ' << videoDuration << ' ' << audioDuration << ' ' << videoTracks << ' ' << audioTracks
      << ' ' << dataTracks << "\n";
    ComPtr<IUnknown> format;
    if (SUCCEEDED(c->get_videoFormat(format.ReleaseAndGetAddressOf())) && format) {
        if (ComPtr<IKrellVideoFormat> v = QueryAs<IKrellVideoFormat>(format.Get())) {
            LONG width = 0, height = 0, x = 0, y = 0, rate = 0;
            DWORD fourcc = 0;
            double fps = 0;
            v->get_Width(&width);
            v->get_Height(&height);
            v->get_AspectRatioX(&x);
            v->get_AspectRatioY(&y);
            v->get_BitRate(&rate);
            v->get_FourCC(&fourcc);
            v->get_FrameRate(&fps);
            o << "video format " << width << 'x' << height << ' ' << x << ':' << y << ' ' << rate << ' '
              << fourcc << ' ' << fps << "\n";
        }
    }
    // Format and duration are asked for after selecting the track, and `audioDuration` is
    // overwritten on each turn.
    for (LONG track = 0; track < audioTracks; ++track) {
        c->put_audioTrackNumber(track);
        if (SUCCEEDED(c->get_audioFormat(format.ReleaseAndGetAddressOf())) && format) {
            if (ComPtr<IKrellAudioFormat> a = QueryAs<IKrellAudioFormat>(format.Get())) {
                LONG tag = 0, rate = 0, bitrate = 0, bits = 0, channels = 0;
                a->get_FormatTag(&tag);
                a->get_SampleRate(&rate);
                a->get_BitRate(&bitrate);
                a->get_Channels(&channels);
                a->get_BitsPerSample(&bits);
                o << "audio format " << track << ": " << tag << ' ' << rate << ' ' << bitrate << ' '
                  << channels << ' ' << bits << "\n";
            }
        }
        c->get_audioDuration(&audioDuration);
        o << "audio duration " << audioDuration << "\n";
    }
    // The loop leaves the last track selected; the reads and seeks below are to start from the
    // first one.
    c->put_audioTrackNumber(0);
    WriteComments(
        o, c.Get(),
        {{KrellTrackVideo, videoTracks}, {KrellTrackAudio, audioTracks}, {KrellTrackText, dataTracks}});
    // With any other status the text ends here, and the runs are compared by open result,
    // properties, formats and comments alone.
    if (status != 1) return o.str();

    WriteFrames(o, ReadAllVideo(c.Get()));
    WriteAudio(o, c.Get(), 100000);
    // Both targets are fractions of the video duration: 2000 ms gives seeks to 1100 and 1800. They
    // come after the whole file was read, so the first one starts from the end.
    for (const double at : {0.55, 0.9}) {
        const double target = videoDuration * at;
        o << "seek " << target << ' ' << c->Seek(target) << "\n";
        WriteFrames(o, ReadAllVideo(c.Get(), 3));
        WriteAudio(o, c.Get(), 3);
    }
    return o.str();
}

class IndexCacheDelivery : public ::testing::TestWithParam<std::string> {};

// The order of the three runs matters: the first, with the cache off, gives the expected text, the
// second finds nothing stored and leaves its indexes behind, and the third takes them.
TEST_P(IndexCacheDelivery, ReopeningFromTheCacheDeliversWhatAScanDelivers) {
    // A copy of its own, modified long enough ago for its indexes to be stored.
    const std::string path = WorkDir() + "/cached-" + GetParam();
    // Overwriting lets the test run again where an earlier run stopped before removing its copy.
    std::filesystem::copy_file(Fixture(GetParam()), path, std::filesystem::copy_options::overwrite_existing);
    const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), anHourAgo, 0), 0);

    // Starts as true because WhatTheHostSees returns without setting it when there is no
    // component; the first check then fails.
    bool restored = true;
    const std::string scanned = WhatTheHostSees(path, false, &restored);
    EXPECT_FALSE(restored);
    const std::string stored = WhatTheHostSees(path, true, &restored);
    EXPECT_FALSE(restored) << "nothing was stored before";
    const std::string taken = WhatTheHostSees(path, true, &restored);
    // A file the component refuses after its scan (a video format it cannot decode) leaves no reader.
    if (scanned.starts_with("open 0\n")) {
        EXPECT_TRUE(restored) << "the second open with the cache on takes the stored indexes";
    }
    EXPECT_EQ(stored, scanned);
    EXPECT_EQ(taken, scanned);
    std::filesystem::remove(path);
}

std::vector<std::string> Fixtures() {
    return OggFixtureNames(KRELL_FIXTURE_DIR);
}

// GoogleTest takes only letters, digits and underscores in parameter names, so a file name with
// its dot goes through TestNameOf.
INSTANTIATE_TEST_SUITE_P(Fixtures, IndexCacheDelivery, ::testing::ValuesIn(Fixtures()),
                         [](const auto& info) { return TestNameOf(info.param); });

}  // namespace
