// OpenFile's failures, its progress events and cancel, closing and opening again, and the track selections
// that opening makes and the track-number properties repeat.
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "../ogg_reader/synthetic_ogg.h"
#include "ogg_reader/ogm.h"
#include "opening_test_support.h"

namespace {

// The codes that a refused or ended OpenFile returns here. The tests pair each code with the text
// left as the error description: "File format error.", "File Open is cancelled" and "Invalid
// operation.".
constexpr HRESULT kFileFormatError = MakeHResult(0x80040304);
constexpr HRESULT kCancelled = MakeHResult(0x8004030E);
constexpr HRESULT kInvalidOperation = MakeHResult(0x80040307);

// Calls a getter through a member pointer; the compiler picks this overload or the double one from
// the getter's parameter type. The HRESULT is dropped, so a getter that leaves its output
// unwritten shows up as -12345, a value no test expects.
LONG Get(IOGMFile3* o, HRESULT (IOGMFile3::*getter)(LONG*)) {
    LONG value = -12345;
    (o->*getter)(&value);
    return value;
}
double Get(IOGMFile3* o, HRESULT (IOGMFile3::*getter)(double*)) {
    double value = -12345;
    (o->*getter)(&value);
    return value;
}

// The stream is a temporary that dies at the end of its statement, so the bytes are flushed and
// the file is closed before the path reaches a caller that opens it. Binary mode keeps the bytes
// as given, and a file of the same name is replaced.
std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = TempDir() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// One row of the failure table: the name only labels the trace of a failed check, the path is what
// gets opened.
struct BadName {
    const char* name;
    std::string path;
};

TEST(OpenFailure, NamesThatAreNoOggFileGiveFileFormatError) {
    const std::string notOgg = WriteFile("not_ogg.ogm", "RIFF$...AVI LIST and some more bytes");
    const std::string shortFile = WriteFile("short.ogm", "Ogg");
    // The first page of a real file, whole and cut.
    std::ifstream fixture(Fixture("ogm_h264.ogm"), std::ios::binary);
    // Holds the whole fixture, since the iterators run to the end of the stream; the cuts are made
    // by substr below.
    const std::string firstPages(std::istreambuf_iterator<char>(fixture), {});
    const std::string capturePattern = WriteFile("capture_pattern.ogm", "OggS");
    // 27 bytes are the fixed part of an Ogg page header, ending with the segment count. The lacing
    // values that this count announces are already missing.
    const std::string bareHeader = WriteFile("bare_header.ogm", firstPages.substr(0, 27));
    // 60 bytes go beyond the fixed header and end inside the first page, so the header can be read
    // but the page cannot be completed.
    const std::string cutPage = WriteFile("cut_page.ogm", firstPages.substr(0, 60));
    const BadName cases[] = {
        {"missing file", Fixture("no_such_file.ogm")},
        {"empty name", ""},
        {"not an Ogg file", notOgg},
        {"shorter than the capture pattern", shortFile},
        {"the capture pattern alone", capturePattern},
        {"a page header without its lacing and body", bareHeader},
        {"a first page cut short", cutPage},
        {"a directory", KRELL_FIXTURE_DIR},
    };
    for (const BadName& c : cases) {
        SCOPED_TRACE(c.name);
        // A new component for each name, so that no state or error of the previous case can
        // satisfy the checks.
        ComPtr<IOGMFile3> component = NewLinkedComponent();
        EXPECT_EQ(Open(component.Get(), c.path), kFileFormatError);
        EXPECT_EQ(TakeErrorDescription(), "File format error.");
        EXPECT_EQ(Get(component.Get(), &IOGMFile3::get_Status), 0);
        // A failed open must not keep a reader behind; together with status 0 this means the
        // object is closed, not half open.
        EXPECT_EQ(COGMFile3TestPeer::Reader(component.Get()), nullptr);
    }
    // A null BSTR is the empty name.
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    // OpenFile is called directly because the paths handed to the helper are strings, which cannot
    // express a null BSTR.
    EXPECT_EQ(component->OpenFile(nullptr), kFileFormatError);
    EXPECT_EQ(TakeErrorDescription(), "File format error.");
}

TEST(OpenProgress, CancelAtTheSecondEventCancelsTheOpen) {
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    IOGMFile3* o = component.Get();
    std::vector<LONG> statusSeen;
    std::vector<LONG> percents;
    // The sink runs inside OpenFile and calls back into the component on the same thread, so
    // get_Status has to answer there without waiting for the open to end.
    ProgressSink sink([&](LONG percent, SHORT* cancel) {
        statusSeen.push_back(Get(o, &IOGMFile3::get_Status));
        percents.push_back(percent);
        // The percent is pushed before this check, so size 2 means the second event. -1 is the
        // VARIANT_TRUE of a SHORT flag.
        if (percents.size() == 2) *cancel = -1;
    });
    // Declared after the component and the sink, so it is destroyed before both of them.
    Advised advised(o, &sink);
    EXPECT_EQ(Open(o, Fixture("ogm_xvid_mp3_vorbis_two_srt.ogm")), kCancelled);
    EXPECT_EQ(TakeErrorDescription(), "File Open is cancelled");
    // The scan stops at the cancel: a third event would mean that it went on after the answer.
    EXPECT_EQ(sink.Events(), 2);
    ASSERT_EQ(percents.size(), 2u);
    EXPECT_EQ(percents[0], 0);
    EXPECT_EQ(statusSeen, (std::vector<LONG>{0, 0}));
    EXPECT_EQ(Get(o, &IOGMFile3::get_Status), 0);
    // The file has two subtitle tracks; a cancelled open publishes none of them.
    EXPECT_EQ(Get(o, &IOGMFile3::get_dataTracksCount), 0);
    EXPECT_EQ(COGMFile3TestPeer::Reader(o), nullptr);
}

// Counterpart of the test above: the same answer one event earlier does not end the open. The flag
// is not carried over either, because the second event, where a cancel would count, leaves it
// untouched and the scan runs on to 100.
TEST(OpenProgress, CancelAtTheFirstEventIsIgnored) {
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    IOGMFile3* o = component.Get();
    std::vector<LONG> percents;
    ProgressSink sink([&](LONG percent, SHORT* cancel) {
        percents.push_back(percent);
        if (percents.size() == 1) *cancel = -1;
    });
    Advised advised(o, &sink);
    ASSERT_EQ(Open(o, Fixture("ogm_xvid_mp3_srt.ogm")), S_OK) << TakeErrorDescription();
    // At least two events are needed, otherwise the scan would not have passed the point at which
    // a cancel takes effect.
    ASSERT_GE(percents.size(), 2u);
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
}

// A second file opened on an object that has one open: during its scan the object is closed.
TEST(OpenProgress, ASinkSeesStatusZeroWhileASecondFileIsScanned) {
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    IOGMFile3* o = component.Get();
    ASSERT_EQ(Open(o, Fixture("theora_vorbis.ogg")), S_OK) << TakeErrorDescription();
    std::vector<LONG> statusSeen;
    ProgressSink sink([&](LONG, SHORT*) { statusSeen.push_back(Get(o, &IOGMFile3::get_Status)); });
    // Connected only after the first open, so the recorded values all come from the scan of the
    // second file.
    Advised advised(o, &sink);
    ASSERT_EQ(Open(o, Fixture("ogm_xvid_mp3_srt.ogm")), S_OK) << TakeErrorDescription();
    // Without this check an empty record would pass, as the comparison below builds its zeros from
    // the record's own length.
    ASSERT_FALSE(statusSeen.empty());
    EXPECT_EQ(statusSeen, std::vector<LONG>(statusSeen.size(), 0));
    EXPECT_EQ(Get(o, &IOGMFile3::get_Status), 1);
}

// A sink may call back into the component; an OpenFile from inside the scan must not pull the catalogue and
// the reader away from under it.
TEST(OpenProgress, OpenFileFromInsideTheScanIsRefused) {
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    IOGMFile3* o = component.Get();
    // This file has one audio track and nothing else, while the outer file has one video, two
    // audio and two data tracks. The counts at the end therefore tell which of the two was opened.
    const std::string other = Fixture("vorbis_only.ogg");
    std::vector<HRESULT> inner;
    ProgressSink sink([&](LONG, SHORT*) {
        // Tried at each event, so the refusal has to hold through the whole scan and not just at
        // its start.
        inner.push_back(Open(o, other));
        EXPECT_EQ(TakeErrorDescription(), "Invalid operation.");
    });
    Advised advised(o, &sink);
    ASSERT_EQ(Open(o, Fixture("ogm_xvid_mp3_vorbis_two_srt.ogm")), S_OK) << TakeErrorDescription();
    ASSERT_FALSE(inner.empty());
    // The length comes from the record itself: however many events there were, all inner calls
    // must have been refused.
    EXPECT_EQ(inner, std::vector<HRESULT>(inner.size(), kInvalidOperation));
    EXPECT_EQ(Get(o, &IOGMFile3::get_audioTracksCount), 2);
    EXPECT_EQ(Get(o, &IOGMFile3::get_dataTracksCount), 2);
    EXPECT_EQ(Get(o, &IOGMFile3::get_videoTracksCount), 1);
}

// While one thread's OpenFile raises its event, another thread's call waits for the open to end.
TEST(OpenProgress, OtherThreadsWaitForTheOpen) {
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    IOGMFile3* o = component.Get();
    // Declared after the component, so it is destroyed first. The destructor of a future from
    // std::async waits for its thread, which keeps the component alive for the call even if an
    // assertion leaves the test early.
    std::future<LONG> statusFromOtherThread;
    ProgressSink sink([&](LONG, SHORT*) {
        // Only the first event starts a thread; later ones find the future valid and return.
        if (statusFromOtherThread.valid()) return;
        // The sink must not wait for this result: the other thread is held until the open ends,
        // and the open cannot end before the sink returns.
        statusFromOtherThread =
            std::async(std::launch::async, [o] { return Get(o, &IOGMFile3::get_Status); });
        // Give the other thread every chance to ask before the open ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    Advised advised(o, &sink);
    ASSERT_EQ(Open(o, Fixture("ogm_xvid_pcm.ogm")), S_OK) << TakeErrorDescription();
    ASSERT_TRUE(statusFromOtherThread.valid());
    // 1 is the status after a finished open. A call let in during the scan would have read 0.
    EXPECT_EQ(statusFromOtherThread.get(), 1);
}

TEST(OpenClose, CloseFileEndsReadingAndTheObjectOpensAgain) {
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    IOGMFile3* o = component.Get();
    ASSERT_EQ(Open(o, Fixture("ogm_xvid_mp3_vorbis_two_srt.ogm")), S_OK) << TakeErrorDescription();
    o->put_audioTrackNumber(1);
    // Read positions away from the start, and a frame delivered since the seek.
    ASSERT_EQ(o->Seek(1500.0), S_OK);
    ComPtr<IUnknown> frame, audio;
    ASSERT_EQ(o->ReadVideo(frame.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(o->ReadAudio(100.0, audio.ReleaseAndGetAddressOf()), S_OK);
    // These checks make sure that the times and the flag differ from their closed values, so the
    // zeros found after CloseFile are its work.
    ASSERT_GT(Get(o, &IOGMFile3::get_videoCurrentTime), 1500.0);
    ASSERT_GT(Get(o, &IOGMFile3::get_audioCurrentTime), 1500.0);
    ASSERT_FALSE(COGMFile3TestPeer::DiscontinuityPending(o));

    EXPECT_EQ(o->CloseFile(), S_OK);
    EXPECT_EQ(Get(o, &IOGMFile3::get_Status), 0);
    EXPECT_EQ(COGMFile3TestPeer::Reader(o), nullptr);
    EXPECT_EQ(Get(o, &IOGMFile3::get_videoCurrentTime), 0.0);
    EXPECT_EQ(Get(o, &IOGMFile3::get_audioCurrentTime), 0.0);
    EXPECT_TRUE(COGMFile3TestPeer::DiscontinuityPending(o));
    // Track 1 was selected before the close; the selection goes back to 0 and is not kept for the
    // next file.
    EXPECT_EQ(Get(o, &IOGMFile3::get_audioTrackNumber), 0);
    EXPECT_EQ(Get(o, &IOGMFile3::get_dataTracksCount), 0);
    LONG state = -1;
    COGMFile3TestPeer::VideoCodec(o)->get_State(&state);
    EXPECT_EQ(state, kCodecStopped);
    EXPECT_EQ(o->CloseFile(), S_OK);  // a second close does nothing

    ASSERT_EQ(Open(o, Fixture("ogm_xvid_mp3_vorbis_two_srt.ogm")), S_OK) << TakeErrorDescription();
    EXPECT_EQ(Get(o, &IOGMFile3::get_Status), 1);
    EXPECT_EQ(Get(o, &IOGMFile3::get_audioTrackNumber), 0);
    COGMFile3TestPeer::VideoCodec(o)->get_State(&state);
    // Opening starts the codec again after the close had stopped it, so one component can go
    // through several open and close rounds.
    EXPECT_EQ(state, kCodecRunning);
}

// From a file with everything to one with audio only, then to one without audio: nothing of an earlier file
// stays in what is published.
TEST(OpenClose, ASecondFileLeavesNothingOfTheFirst) {
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    IOGMFile3* o = component.Get();
    ASSERT_EQ(Open(o, Fixture("ogm_xvid_mp3_vorbis_two_srt.ogm")), S_OK) << TakeErrorDescription();
    ASSERT_EQ(Open(o, Fixture("vorbis_5_1.ogg")), S_OK) << TakeErrorDescription();
    EXPECT_EQ(Get(o, &IOGMFile3::get_videoTracksCount), 0);
    EXPECT_EQ(Get(o, &IOGMFile3::get_videoDuration), 0.0);
    EXPECT_EQ(Get(o, &IOGMFile3::get_audioTracksCount), 1);
    EXPECT_EQ(Get(o, &IOGMFile3::get_audioDuration), 2000.0);
    EXPECT_EQ(Get(o, &IOGMFile3::get_dataTracksCount), 0);
    EXPECT_FALSE(COGMFile3TestPeer::RawVideo(o));
    EXPECT_EQ(COGMFile3TestPeer::TextTrackActive(o), VARIANT_FALSE);
    // The catalogue behind the getters is checked too: values left there from the first file could
    // stay hidden behind correct track counts.
    const OgmMediaInfo& info = COGMFile3TestPeer::MediaInfo(o);
    EXPECT_EQ(info.GetAudioTrackCount(), 1u);
    EXPECT_EQ(info.GetTextTrackCount(), 0u);
    EXPECT_EQ(info.GetDuration(), 0u);
    EXPECT_EQ(info.GetVideoBytes(), 0u);
    EXPECT_EQ(info.GetFourCC(), 0u);
    // Track 0 of the first file had one channel, so 6 can only come from the new file.
    EXPECT_EQ(info.GetAudioChannels(0), 6);
    EXPECT_EQ(ReadAudioFormat(COGMFile3TestPeer::AudioFormat(o)).channels, 6);

    SyntheticFile videoOnly;
    videoOnly.videoStream.fourcc = "";
    ASSERT_EQ(Open(o, WriteSyntheticOgm("second_video_only.ogm", videoOnly)), S_OK) << TakeErrorDescription();
    EXPECT_EQ(Get(o, &IOGMFile3::get_audioTracksCount), 0);
    EXPECT_EQ(Get(o, &IOGMFile3::get_audioDuration), 0.0);
    EXPECT_EQ(Get(o, &IOGMFile3::get_videoTracksCount), 1);
    EXPECT_EQ(Get(o, &IOGMFile3::get_videoDuration),
              400.0);  // ten frames at 25 fps: the last page's granule 9 numbers the tenth, ending at 400 ms
    EXPECT_EQ(COGMFile3TestPeer::AudioPresent(o), VARIANT_FALSE);
}

// A file with no stream the reader recognises opens, with nothing in it.
TEST(OpenClose, AFileWithoutKnownStreamsOpensEmpty) {
    SyntheticOgg ogg;
    ogg.Page(7, Bytes{'j', 'u', 'n', 'k'}, 0);
    ogg.Page(7, Bytes{'m', 'o', 'r', 'e'}, 1, true);
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    IOGMFile3* o = component.Get();
    // A full file goes first, so the zeros below show that its values were cleared and not merely
    // that nothing was ever set.
    ASSERT_EQ(Open(o, Fixture("ogm_xvid_mp3_srt.ogm")), S_OK) << TakeErrorDescription();
    ASSERT_EQ(Open(o, ogg.Write("unknown_stream.ogg")), S_OK) << TakeErrorDescription();
    // Status 1 with no tracks at all: an open object does not imply that there is a track to read.
    EXPECT_EQ(Get(o, &IOGMFile3::get_Status), 1);
    EXPECT_EQ(Get(o, &IOGMFile3::get_videoTracksCount), 0);
    EXPECT_EQ(Get(o, &IOGMFile3::get_audioTracksCount), 0);
    EXPECT_EQ(Get(o, &IOGMFile3::get_dataTracksCount), 0);
    EXPECT_EQ(Get(o, &IOGMFile3::get_videoDuration), 0.0);
    EXPECT_EQ(Get(o, &IOGMFile3::get_audioDuration), 0.0);
}

TEST(OpenTracks, AudioBitsPerSampleZeroPublishesSixteen) {
    SyntheticFile file;
    file.video = false;
    file.audio.push_back({.tag = "1", .channels = 2, .rate = 8000, .bits = 0});
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    IOGMFile3* o = component.Get();
    ASSERT_EQ(Open(o, WriteSyntheticOgm("pcm_bits_0.ogm", file)), S_OK) << TakeErrorDescription();
    EXPECT_EQ(ReadAudioFormat(COGMFile3TestPeer::AudioFormat(o)).bits, 16);
    EXPECT_EQ(COGMFile3TestPeer::AudioBitsPerSample(o), 16);
    // The wave format block describes the track as stored.
    const std::vector<BYTE>& wave = COGMFile3TestPeer::Reader(o)->WaveFormat();
    ASSERT_EQ(wave.size(), 18u);
    // Bytes 14 and 15 of a WAVEFORMATEX are its bits per sample, low byte first. The 0 stays here,
    // while the published format and the component's own value say 16.
    EXPECT_EQ(wave[14] | (wave[15] << 8), 0);
    EXPECT_EQ(Get(o, &IOGMFile3::get_audioDuration), 1000.0);
    EXPECT_EQ(Get(o, &IOGMFile3::get_videoTracksCount), 0);
}

// A format tag that the wave format builder does not know still announces the track; the reader has no block.
TEST(OpenTracks, AnUnknownAudioTagIsStillAnnounced) {
    SyntheticFile file;
    file.audio.push_back({.tag = "3", .channels = 1, .rate = 8000, .bits = 16});
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    IOGMFile3* o = component.Get();
    ASSERT_EQ(Open(o, WriteSyntheticOgm("audio_tag_3.ogm", file)), S_OK) << TakeErrorDescription();
    EXPECT_EQ(COGMFile3TestPeer::AudioPresent(o), VARIANT_TRUE);
    EXPECT_EQ(Get(o, &IOGMFile3::get_audioTracksCount), 1);
    // The published tag comes through although the reader has no block, so a present track does
    // not guarantee a wave format; users of the block must expect it to be empty.
    EXPECT_EQ(ReadAudioFormat(COGMFile3TestPeer::AudioFormat(o)).tag, 3);
    EXPECT_TRUE(COGMFile3TestPeer::Reader(o)->WaveFormat().empty());
}

TEST(OpenTracks, OgmVideoWithoutAspectPublishesItsSize) {
    SyntheticFile file;
    file.videoStream.width = 176;
    file.videoStream.height = 144;
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    IOGMFile3* o = component.Get();
    ASSERT_EQ(Open(o, WriteSyntheticOgm("aspect.ogm", file)), S_OK) << TakeErrorDescription();
    const VideoFormatValues v = ReadVideoFormat(COGMFile3TestPeer::VideoFormat(o));
    // The size is passed on as it is, 176 to 144, and not reduced to 11 to 9.
    EXPECT_EQ(v.aspectX, 176);
    EXPECT_EQ(v.aspectY, 144);
}

// The track-number properties select the track anew on an open file.
TEST(OpenTracks, TrackNumbersSelectTracksAgain) {
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    IOGMFile3* o = component.Get();
    ASSERT_EQ(Open(o, Fixture("ogm_xvid_mp3_vorbis_two_srt.ogm")), S_OK) << TakeErrorDescription();
    // The pointer is taken once and used to the end: selecting tracks changes the reader in place.
    // It would not outlive closing or opening a file.
    const COgm* reader = COGMFile3TestPeer::Reader(o);
    EXPECT_EQ(reader->CurrentTextTrack(), 0u);
    EXPECT_EQ(COGMFile3TestPeer::TextTrackActive(o), VARIANT_TRUE);

    o->put_audioTrackNumber(1);
    EXPECT_EQ(Get(o, &IOGMFile3::get_audioTrackNumber), 1);
    EXPECT_EQ(reader->CurrentAudioTrack(), 1u);
    const AudioFormatValues vorbis = ReadAudioFormat(COGMFile3TestPeer::AudioFormat(o));
    EXPECT_EQ(vorbis.tag, 0x674F);
    EXPECT_EQ(vorbis.sampleRate, 44100);
    // Track 0 of this file lasts 2037 ms, so 2000 shows that the duration follows the selected
    // track.
    EXPECT_EQ(Get(o, &IOGMFile3::get_audioDuration), 2000.0);
    ASSERT_GE(reader->WaveFormat().size(), 2u);
    // The block is little-endian: bytes 0x4F and 0x67 give 0x4F | 0x6700 = 0x674F.
    EXPECT_EQ(reader->WaveFormat()[0] | (reader->WaveFormat()[1] << 8), 0x674F);

    // 3 is greater than the count: refused, and track 1 is set up again.
    o->put_audioTrackNumber(3);
    EXPECT_EQ(Get(o, &IOGMFile3::get_audioTrackNumber), 1);
    EXPECT_EQ(reader->CurrentAudioTrack(), 1u);
    // 2 equals the count: taken; the reader refuses it and keeps track 1, the published values read as zeros.
    o->put_audioTrackNumber(2);
    // From here the published number and the reader's current track disagree: 2 is stored while
    // the reader stays on 1. Code that needs the track really being read has to ask the reader.
    EXPECT_EQ(Get(o, &IOGMFile3::get_audioTrackNumber), 2);
    EXPECT_EQ(reader->CurrentAudioTrack(), 1u);
    EXPECT_EQ(Get(o, &IOGMFile3::get_audioDuration), 0.0);
    EXPECT_EQ(COGMFile3TestPeer::AudioPresent(o), VARIANT_TRUE);

    o->put_dataTrackNumber(1);
    EXPECT_EQ(reader->CurrentTextTrack(), 1u);
    EXPECT_EQ(COGMFile3TestPeer::TextTrackActive(o), VARIANT_TRUE);
    o->put_dataTrackNumber(2);  // equal to the count: stored, the reader keeps track 1
    EXPECT_EQ(Get(o, &IOGMFile3::get_dataTrackNumber), 2);
    EXPECT_EQ(reader->CurrentTextTrack(), 1u);
    EXPECT_EQ(COGMFile3TestPeer::TextTrackActive(o), VARIANT_TRUE);
    o->put_dataTrackNumber(-1);
    // A negative number switches the text track off, whereas a number equal to the count above
    // left it active.
    EXPECT_EQ(COGMFile3TestPeer::TextTrackActive(o), VARIANT_FALSE);
    o->put_dataTrackNumber(0);
    // Selecting 0 after -1 brings the text track back without opening the file again.
    EXPECT_EQ(reader->CurrentTextTrack(), 0u);
    EXPECT_EQ(COGMFile3TestPeer::TextTrackActive(o), VARIANT_TRUE);
}

}  // namespace
