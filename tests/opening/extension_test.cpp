// IKrellOGMFileExtension on the component object: found by QueryInterface, track comments, text cues and
// stored audio packets of the fixtures, read without moving playback, and its results without a file.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "component/ogm_file_extension.h"
#include "opening_test_support.h"
#include "platform/safearray.h"
#include "tests/support/command_output.h"

namespace {

// Expected for null out pointers, unknown kinds and serials, and indexes past the end. Asking how
// many comments an absent track has is no such error: that gives S_OK and 0.
constexpr HRESULT kInvalidArgument = MakeHResult(0x80040308);

ComPtr<IKrellOGMFileExtension> ExtensionOf(IOGMFile3* component) {
    return QueryAs<IKrellOGMFileExtension>(component);
}

// Uses EXPECT, not ASSERT, because ASSERT can't be used in a function that returns a value. Should
// the count call fail and leave -1 in place, the loop doesn't run and the caller gets an empty
// list along with the recorded failure. An absent track also gives an empty list, but without a
// failure.
std::vector<std::string> Comments(IKrellOGMFileExtension* extension, LONG kind, LONG track) {
    LONG count = -1;
    EXPECT_EQ(extension->GetTrackCommentCount(kind, track, &count), S_OK);
    std::vector<std::string> entries;
    for (LONG i = 0; i < count; ++i) {
        BStr entry;
        EXPECT_EQ(extension->GetTrackComment(kind, track, i, entry.ReleaseAndGetAddressOf()), S_OK);
        entries.push_back(entry.Utf8());
    }
    return entries;
}

struct StoredPacket {
    std::string bytes;
    // Negative for a packet that carries no granule position; the Vorbis check in
    // StoredAudioPacketsAreTheStoredStream passes over those.
    LONGLONG granule = -1;
};

// The end of the track is S_OK with a null array, which becomes nullopt, so callers can loop with
// while until it is empty. A failed call that leaves the array null ends such a loop too. The
// array belongs to this function once returned and is destroyed here; start and duration are asked
// for but dropped.
std::optional<StoredPacket> NextPacket(IKrellOGMFileExtension* extension, LONG track) {
    SAFEARRAY* array = nullptr;
    double start = -1, duration = -1;
    StoredPacket packet;
    EXPECT_EQ(extension->ReadStoredAudioPacket(track, &array, &start, &duration, &packet.granule), S_OK);
    if (!array) return std::nullopt;
    LONG upper = -1;
    void* data = nullptr;
    SafeArrayGetUBound(array, 1, &upper);
    SafeArrayAccessData(array, &data);
    // The upper bound is inclusive and the array is taken to start at 0: a bound of 416 means 417
    // bytes, and -1 means an empty packet. The bytes are copied while the array is still held,
    // since the pointer is no use after the two calls below.
    packet.bytes.assign(static_cast<const char*>(data), static_cast<std::size_t>(upper + 1));
    SafeArrayUnaccessData(array);
    SafeArrayDestroy(array);
    return packet;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The stream buffer iterator takes every byte as it is, whitespace included. A file that can't
    // be opened gives an empty string, not an error.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Extension, SameObjectOffByDefaultAndEmptyWithoutAFile) {
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    ComPtr<IKrellOGMFileExtension> extension = ExtensionOf(component.Get());
    ASSERT_TRUE(extension);
    // Going from the extension back to IOGMFile3 has to give the very pointer it started from, so
    // both interfaces belong to one object.
    EXPECT_EQ(QueryAs<IOGMFile3>(extension.Get()).Get(), component.Get());
    // Starts as the opposite of the expected default, so a getter that wrote nothing would fail
    // the check.
    VARIANT_BOOL enabled = VARIANT_TRUE;
    EXPECT_EQ(extension->get_SubtitlesOnDecodedVideo(&enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_FALSE);
    extension->put_SubtitlesOnDecodedVideo(VARIANT_TRUE);
    extension->get_SubtitlesOnDecodedVideo(&enabled);
    EXPECT_EQ(enabled, VARIANT_TRUE);

    // Closed: nothing to give, no error.
    LONG count = -1;
    EXPECT_EQ(extension->GetTextCueCount(0, &count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(extension->GetTrackCommentCount(KrellTrackAudio, 0, &count), S_OK);
    EXPECT_EQ(count, 0);
    // With nothing open the packet call still succeeds and hands back no array, just as at the end
    // of a track; NextPacket checks the S_OK itself.
    EXPECT_FALSE(NextPacket(extension.Get(), 0));

    // Null out pointers and unknown kinds are refused with the component's message.
    EXPECT_EQ(extension->GetTextCueCount(0, nullptr), kInvalidArgument);
    EXPECT_EQ(TakeErrorDescription(), "Invalid argument.");
    // An unknown kind is refused even while no file is open, whereas a known kind in the same
    // state gives a count of 0.
    EXPECT_EQ(extension->GetTrackCommentCount(7, 0, &count), kInvalidArgument);
    EXPECT_EQ(TakeErrorDescription(), "Invalid argument.");
}

TEST(Extension, TrackCommentsOfEveryKind) {
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    ASSERT_EQ(Open(component.Get(), Fixture("ogm_xvid_mp3_vorbis_two_srt.ogm")), S_OK);
    ComPtr<IKrellOGMFileExtension> extension = ExtensionOf(component.Get());
    using Entries = std::vector<std::string>;
    EXPECT_EQ(Comments(extension.Get(), KrellTrackAudio, 0), Entries{"LANGUAGE=English"});
    EXPECT_EQ(Comments(extension.Get(), KrellTrackAudio, 1), Entries{"LANGUAGE=German"});
    EXPECT_EQ(Comments(extension.Get(), KrellTrackText, 0), Entries{"LANGUAGE=English"});
    EXPECT_EQ(Comments(extension.Get(), KrellTrackText, 1), Entries{"LANGUAGE=German"});
    EXPECT_EQ(Comments(extension.Get(), KrellTrackAudio, 2), Entries{});  // no such track
    BStr entry;
    // Track 0 has a single entry, so index 1 is the first one past the end. Unlike the count for
    // an absent track above, a bad entry index is an error.
    EXPECT_EQ(extension->GetTrackComment(KrellTrackAudio, 0, 1, entry.ReleaseAndGetAddressOf()),
              kInvalidArgument);
    EXPECT_EQ(TakeErrorDescription(), "Invalid argument.");

    // Theora's comment header (ffmpeg names itself there).
    ASSERT_EQ(Open(component.Get(), Fixture("theora_vorbis.ogg")), S_OK);
    const Entries video = Comments(extension.Get(), KrellTrackVideo, 0);
    ASSERT_FALSE(video.empty());
    // rfind with position 0 can match only at the start of the string, so this is a prefix test.
    // Whatever follows the prefix may differ from one ffmpeg build to another.
    EXPECT_EQ(video[0].rfind("encoder=Lav", 0), 0u) << video[0];
}

// Comments as other writers leave them: ogmmerge's languages on MP3, AC3 and Vorbis tracks of one file, and
// a picture comment of 65 KB that oggenc's comment header carries over two pages, entry for entry what
// vorbiscomment lists.
TEST(Extension, TrackCommentsFromOtherWriters) {
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    ASSERT_EQ(Open(component.Get(), Fixture("ogm_xvid_sync_mp3_ac3_vorbis.ogm")), S_OK);
    ComPtr<IKrellOGMFileExtension> extension = ExtensionOf(component.Get());
    const char* const languages[] = {"LANGUAGE=English", "LANGUAGE=French", "LANGUAGE=German"};
    for (LONG track = 0; track < 3; ++track) {
        const std::vector<std::string> entries = Comments(extension.Get(), KrellTrackAudio, track);
        // Looks for the language among the entries instead of comparing the whole list, so other
        // entries on the track do no harm.
        EXPECT_NE(std::find(entries.begin(), entries.end(), languages[track]), entries.end()) << track;
    }

    const std::string file = Fixture("oggenc_7_1_picture.ogg");
    ASSERT_EQ(Open(component.Get(), file), S_OK);
    std::vector<std::string> listed;
    std::istringstream lines(CommandOutput("vorbiscomment -l '" + file + "'"));
    // Each line counts as one entry, which holds only while no entry has a line break in it; the
    // size check below makes sure that exactly one line came back.
    for (std::string line; std::getline(lines, line);) listed.push_back(line);
    ASSERT_EQ(listed.size(), 1u);
    // Makes sure the fixture still tests what it is meant to: a page body holds at most 255
    // segments of 255 bytes, 65025 in all, so an entry longer than 65536 bytes can't fit on one
    // page.
    ASSERT_GT(listed[0].size(), 65536u);
    EXPECT_EQ(Comments(extension.Get(), KrellTrackAudio, 0), listed);
}

// Every track's entries are the tags ffprobe lists for its stream, whatever the codec keeps them in: the
// prefixed comment headers of Vorbis, Theora and OGM, Opus's OpusTags (ffmpeg's and opusenc's), FLAC's
// VORBIS_COMMENT metadata block and Speex's second packet (tagged by flac and speexenc in make-fixtures.sh).
TEST(Extension, TrackCommentsAreTheTagsFfprobeLists) {
    const char* const files[] = {"theora_vorbis.ogg", "ogm_xvid_mp3_vorbis_two_srt.ogm",
                                 "theora_opus.ogg",   "theora_vorbis_opus.ogg",
                                 "opus_mono.opus",    "opus_5_1.opus",
                                 "flac_tagged.oga",   "speex_tagged.spx"};
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    for (const char* file : files) {
        SCOPED_TRACE(file);
        ASSERT_EQ(Open(component.Get(), Fixture(file)), S_OK);
        ComPtr<IKrellOGMFileExtension> extension = ExtensionOf(component.Get());
        // A missing kind starts at 0, so streams listed as video, audio, audio, text, text are
        // asked for as video 0, audio 0, audio 1, text 0 and text 1. This relies on the component
        // numbering the tracks of a kind in the same order as ffprobe.
        std::map<LONG, LONG> tracks;  // of each kind, in ffprobe's stream order
        for (const ProbeStream& stream : ProbeStreams(Fixture(file))) {
            const std::string& type = stream.at("codec_type");
            // Any codec type other than video and audio is looked up as text.
            const LONG kind = type == "video"   ? KrellTrackVideo
                              : type == "audio" ? KrellTrackAudio
                                                : KrellTrackText;
            std::vector<std::string> tags;
            constexpr std::string_view prefix = "tags_";
            // Only keys with the prefix are tags; the rest describe the stream. A key
            // tags_LANGUAGE with the value English becomes LANGUAGE=English, the form in which the
            // component gives its entries.
            for (const auto& [key, value] : stream)
                if (key.starts_with(prefix)) tags.push_back(key.substr(prefix.size()) + "=" + value);
            std::vector<std::string> entries = Comments(extension.Get(), kind, tracks[kind]++);
            // Both lists are sorted because only the set of entries has to agree, not their order.
            // An entry that is missing, extra or repeated on one side still fails. The counter has
            // already moved on by then, hence the minus 1 in the message.
            std::sort(entries.begin(), entries.end());
            std::sort(tags.begin(), tags.end());
            EXPECT_EQ(entries, tags) << type << " " << tracks[kind] - 1;
        }
    }
}

// The cues are the source SRT's: starts and durations to the millisecond, the Latin-1 byte as U+00E9; the
// empty packets between them are no cues. Reading them leaves playback where it is.
TEST(Extension, TextCuesAreTheSourceSubtitles) {
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    ASSERT_EQ(Open(component.Get(), Fixture("ogm_xvid_mp3_srt.ogm")), S_OK);
    ComPtr<IKrellOGMFileExtension> extension = ExtensionOf(component.Get());
    LONG count = 0;
    ASSERT_EQ(extension->GetTextCueCount(0, &count), S_OK);
    const struct {
        double start, duration;
        std::u16string text;
    } expected[] = {{200, 600, u"First line"},
                    {1000, 400, u"Second line\r\ntwo rows"},
                    {1500, 300, u"Fish & chips <at the caf\u00e9>"},
                    {1900, 60, u"End"}};
    // Has to stop the test on a mismatch, since the loop uses the count to index the four expected
    // cues.
    ASSERT_EQ(count, 4);
    for (LONG i = 0; i < count; ++i) {
        double start = 0, duration = 0;
        BStr text;
        ASSERT_EQ(extension->GetTextCue(0, i, &start, &duration, text.ReleaseAndGetAddressOf()), S_OK);
        // Exact comparison of doubles works here because the times are whole milliseconds, which a
        // double holds without rounding.
        EXPECT_EQ(start, expected[i].start) << i;
        EXPECT_EQ(duration, expected[i].duration) << i;
        // Built with the BSTR's own length, so the comparison covers every UTF-16 unit, the line
        // break's two included, and doesn't depend on a terminator.
        EXPECT_EQ(std::u16string(text.Get(), text.Length()), expected[i].text) << i;
    }
    double start = 0, duration = 0;
    BStr text;
    EXPECT_EQ(extension->GetTextCue(0, 4, &start, &duration, text.ReleaseAndGetAddressOf()),
              kInvalidArgument);
    TakeErrorDescription();

    ComPtr<IUnknown> frame;
    // This is the first frame read since opening, after all the cues were fetched. Its time has to
    // be 0; had reading the cues moved playback, a later frame would come out here.
    ASSERT_EQ(component->ReadVideo(frame.ReleaseAndGetAddressOf()), S_OK);
    double time = -1;
    QueryAs<IKrellMediaData>(frame.Get())->get_TimeStamp(&time);
    EXPECT_EQ(time, 0.0);
}

// The stored AC3 packets put together are the source's stream; a rewind starts again; the granule of the
// last Vorbis page is the track's sample count.
TEST(Extension, StoredAudioPacketsAreTheStoredStream) {
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    ASSERT_EQ(Open(component.Get(), Fixture("ogm_xvid_ac3.ogm")), S_OK);
    ComPtr<IKrellOGMFileExtension> extension = ExtensionOf(component.Get());
    std::string stream, first;
    while (std::optional<StoredPacket> packet = NextPacket(extension.Get(), 0)) {
        // The stream is still empty only for the first packet, which is kept to compare with the
        // one read after the rewind.
        if (stream.empty()) first = packet->bytes;
        stream += packet->bytes;
    }
    EXPECT_EQ(stream, ReadBytes(Fixture("truth/ogm_xvid_ac3.ogm.audio0.ac3")));
    // The loop above has read the track to its end, so the rewind is tested from there and not
    // from somewhere in the middle.
    EXPECT_EQ(extension->RewindStoredAudio(0), S_OK);
    std::optional<StoredPacket> again = NextPacket(extension.Get(), 0);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes, first);

    ASSERT_EQ(Open(component.Get(), Fixture("ogm_xvid_mp3_vorbis_two_srt.ogm")), S_OK);
    LONGLONG last = -1;
    int packets = 0;
    // The extension pointer from before the second Open is still used: it serves whichever file
    // the component has open now. Track 1 is the file's Vorbis track.
    while (std::optional<StoredPacket> packet = NextPacket(extension.Get(), 1)) {
        ++packets;
        // Keeps the latest granule seen, so packets without one, even at the very end, don't
        // overwrite it.
        if (packet->granule >= 0) last = packet->granule;
    }
    EXPECT_GT(packets, 10);
    EXPECT_EQ(last, 88200);
}

}  // namespace

namespace {

// Kind and track are the question; the other fields are the expected answers. Serial and index are
// separate things: behind a Skeleton stream, serials 0 and 1 sit at indexes 1 and 2. The start is
// in milliseconds, so sample 125504 at 44100 per second is about 2845.896.
struct TrackStream {
    LONG kind, track;
    ULONG serial;
    LONG index;
    double start;
    std::string codec;
};

}  // namespace

// Each track as a stream of the file: serials and positions as oggz-info lists them, codec names as ffprobe
// gives them, start times where ffmpeg decodes the first frame and sample (ffprobe -show_frames: Theora
// frame 75 at 3 s, Vorbis sample 125504 of 44100 per second), frame rates as the headers store them.
TEST(Extension, TrackStreamsAndFrameRates) {
    // A case need not list all tracks of its file: ogm_xvid_ac3.ogm names just the audio, yet
    // expects the video's 25/1. The rate is kept as a fraction, so 30000/1001 stays exact where
    // 29.97 would not, and a file without video expects 0/0.
    const struct {
        const char* file;
        std::vector<TrackStream> tracks;
        LONG rateNumerator, rateDenominator;
    } cases[] = {
        {"ogm_xvid_mp3_vorbis_two_srt.ogm",
         {{KrellTrackVideo, 0, 0, 0, 0.0, "mpeg4"},
          {KrellTrackAudio, 0, 1, 1, 0.0, "mp3"},
          {KrellTrackAudio, 1, 2, 2, 0.0, "vorbis"},
          {KrellTrackText, 0, 3, 3, 0.0, "text"},
          {KrellTrackText, 1, 4, 4, 0.0, "text"}},
         25,
         1},
        {"theora_vorbis_cut3s.ogg",
         {{KrellTrackVideo, 0, 0, 0, 3000.0, "theora"},
          {KrellTrackAudio, 0, 1, 1, 125504 * 1000.0 / 44100, "vorbis"}},
         25,
         1},
        {"theora_vorbis_opus_skeleton.ogg",
         {{KrellTrackVideo, 0, 0, 1, 0.0, "theora"}, {KrellTrackAudio, 0, 1, 2, 0.0, "vorbis"}},
         25,
         1},
        {"theora_vorbis_ntsc.ogg", {{KrellTrackVideo, 0, 0, 0, 0.0, "theora"}}, 30000, 1001},
        {"ogm_xvid_ac3.ogm", {{KrellTrackAudio, 0, 1, 1, 0.0, "ac3"}}, 25, 1},
        {"ogm_xvid_pcm.ogm", {{KrellTrackAudio, 0, 1, 1, 0.0, "pcm_s16le"}}, 25, 1},
        {"ogm_raw_rgb24.ogm", {{KrellTrackVideo, 0, 0, 0, 0.0, "rawvideo"}}, 25, 1},
        {"vorbis_only.ogg", {{KrellTrackAudio, 0, 0, 0, 0.0, "vorbis"}}, 0, 0},
    };
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    // Fetched once, before any file is open, and used for every case, so its answers have to
    // follow each new Open.
    ComPtr<IKrellOGMFileExtension> extension = ExtensionOf(component.Get());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(Open(component.Get(), Fixture(c.file)), S_OK);
        for (const TrackStream& t : c.tracks) {
            SCOPED_TRACE(t.codec);
            // Neither 99 nor the -1 values below occur among the expected results, so an output
            // left unwritten shows up as a mismatch.
            ULONG serial = 99;
            double start = -1;
            BStr codec;
            ASSERT_EQ(
                extension->GetTrackStream(t.kind, t.track, &serial, &start, codec.ReleaseAndGetAddressOf()),
                S_OK);
            EXPECT_EQ(serial, t.serial);
            // The tolerance is a thousandth of a millisecond, which allows for rounding in a start
            // worked out from samples but not for being one sample off, about 0.023 ms at 44100.
            EXPECT_NEAR(start, t.start, 1e-3);
            EXPECT_EQ(codec.Utf8(), t.codec);
            LONG index = -1;
            // Feeds the serial just returned back in, so the two calls are checked against each
            // other as well as against the table.
            EXPECT_EQ(extension->GetStreamIndex(serial, &index), S_OK);
            EXPECT_EQ(index, t.index);
        }
        LONG numerator = -1, denominator = -1;
        EXPECT_EQ(extension->GetVideoFrameRate(&numerator, &denominator), S_OK);
        EXPECT_EQ(numerator, c.rateNumerator);
        EXPECT_EQ(denominator, c.rateDenominator);
    }

    // The Skeleton stream, skipped, has its place too; a serial no stream has, a track that does not exist
    // and null pointers are refused.
    ASSERT_EQ(Open(component.Get(), Fixture("theora_vorbis_opus_skeleton.ogg")), S_OK);
    LONG index = -1;
    // The Skeleton stream has index 0 here, which is why the table above expects Theora and Vorbis
    // of this same file at 1 and 2.
    EXPECT_EQ(extension->GetStreamIndex(0x534B454C, &index), S_OK);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(extension->GetStreamIndex(77, &index), kInvalidArgument);
    EXPECT_EQ(TakeErrorDescription(), "Invalid argument.");
    EXPECT_EQ(extension->GetStreamIndex(0, nullptr), kInvalidArgument);
    TakeErrorDescription();
    ULONG serial = 0;
    double start = 0;
    BStr codec;
    EXPECT_EQ(extension->GetTrackStream(KrellTrackAudio, 2, &serial, &start, codec.ReleaseAndGetAddressOf()),
              kInvalidArgument);
    EXPECT_EQ(TakeErrorDescription(), "Invalid argument.");
    EXPECT_EQ(extension->GetTrackStream(KrellTrackText, 0, &serial, &start, codec.ReleaseAndGetAddressOf()),
              kInvalidArgument);
    TakeErrorDescription();
    EXPECT_EQ(extension->GetTrackStream(KrellTrackVideo, 0, nullptr, &start, codec.ReleaseAndGetAddressOf()),
              kInvalidArgument);
    TakeErrorDescription();
    EXPECT_EQ(extension->GetVideoFrameRate(nullptr, nullptr), kInvalidArgument);
    TakeErrorDescription();

    // Nothing open: no streams to name, no frame rate.
    component->CloseFile();
    EXPECT_EQ(extension->GetTrackStream(KrellTrackVideo, 0, &serial, &start, codec.ReleaseAndGetAddressOf()),
              kInvalidArgument);
    TakeErrorDescription();
    // Serial 0 was a stream of the file just closed, so finding it here would mean that the old
    // stream list outlived CloseFile.
    EXPECT_EQ(extension->GetStreamIndex(0, &index), kInvalidArgument);
    TakeErrorDescription();
    LONG numerator = -1, denominator = -1;
    // Unlike the track and serial questions above, the frame rate is no error when nothing is
    // open: it gives 0/0, the same as a file without video.
    EXPECT_EQ(extension->GetVideoFrameRate(&numerator, &denominator), S_OK);
    EXPECT_EQ(numerator, 0);
    EXPECT_EQ(denominator, 0);
}

namespace {

// The fixture with junk put in before the page at `junkAt` and its last page cut in half.
std::string DamagedFile(std::size_t junkAt, std::size_t* cutAt) {
    std::string bytes = ReadBytes(Fixture("ogm_xvid_mp3_srt.ogm"));
    // The junk goes in before the last page is looked up, so the offset handed back through cutAt
    // already counts these 100 bytes and is a position in the damaged file. The filler can't be
    // taken for a page start.
    bytes.insert(junkAt, std::string(100, 'j'));
    const std::size_t last = bytes.rfind("OggS");
    *cutAt = last;
    // Keeps the first half of the last page: if it starts at 1000 and the file ends at 1200, the
    // file is cut to 1100.
    bytes.resize(last + (bytes.size() - last) / 2);
    const std::string path = ::testing::TempDir() + "/damaged.ogm";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the caller opens it. The name is fixed, so each call overwrites the file before.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

}  // namespace

TEST(Extension, TheDamageReportWithItsTotalsAndNoneWithoutAFile) {
    const std::string sound = Fixture("ogm_xvid_mp3_srt.ogm");
    // The first page start at or after byte 5000. Since the junk is put in right before it, the
    // same number is the offset at which the junk begins in the damaged file.
    const std::size_t junkAt = ReadBytes(sound).find("OggS", 5000);
    std::size_t cutAt = 0;
    const std::string path = DamagedFile(junkAt, &cutAt);
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    ComPtr<IKrellOGMFileExtension> extension = ExtensionOf(component.Get());
    ASSERT_TRUE(extension);
    LONG count = -1;
    EXPECT_EQ(extension->get_damageEntryCount(&count), S_OK);
    EXPECT_EQ(count, 0);

    ASSERT_EQ(Open(component.Get(), path), S_OK);
    ASSERT_EQ(extension->get_damageEntryCount(&count), S_OK);
    ASSERT_EQ(count, 2);
    struct Want {
        LONG kind;
        LONGLONG offset;
        std::string description;
    };
    // In file order, with the junk ahead of the cut. The second description is left empty because
    // the loop compares only the beginning of that text.
    const Want want[] = {{KrellDamageJunk, static_cast<LONGLONG>(junkAt), "100 bytes of junk"},
                         {KrellDamageCutShort, static_cast<LONGLONG>(cutAt), ""}};
    for (LONG i = 0; i < count; ++i) {
        LONG kind = -1;
        // Serial starts at -2 and time at 0 because -1 is a real answer for both: an entry with no
        // stream or no time. Starting from -1 would hide a value that was never written.
        LONGLONG offset = -1, serial = -2;
        double time = 0;
        BStr description;
        ASSERT_EQ(extension->GetDamageEntry(i, &kind, &offset, &serial, &time,
                                            description.ReleaseAndGetAddressOf()),
                  S_OK);
        EXPECT_EQ(kind, want[i].kind);
        EXPECT_EQ(offset, want[i].offset);
        EXPECT_EQ(time, -1.0);
        if (kind == KrellDamageJunk) {
            // Junk between pages belongs to no stream, whereas the cut page can be put down to one
            // and so has a serial.
            EXPECT_EQ(serial, -1);
            EXPECT_EQ(description.Utf8(), want[i].description);
        } else {
            EXPECT_GE(serial, 0);
            EXPECT_EQ(description.Utf8().rfind("the stream is cut short", 0), 0u) << description.Utf8();
        }
    }
    LONGLONG total = -1, amount = -1;
    // The total counts the occurrences and the amount adds up their bytes: one run of junk, 100
    // bytes.
    EXPECT_EQ(extension->GetDamageTotal(KrellDamageJunk, &total, &amount), S_OK);
    EXPECT_EQ(total, 1);
    EXPECT_EQ(amount, 100);
    EXPECT_EQ(extension->GetDamageTotal(KrellDamageChecksum, &total, &amount), S_OK);
    EXPECT_EQ(total, 0);
    // Takes KrellDamageSerialReused as the last kind. If a kind is added after it, this value
    // becomes a valid one and the check has to move past the new end.
    EXPECT_EQ(extension->GetDamageTotal(KrellDamageSerialReused + 1, &total, &amount), kInvalidArgument);
    TakeErrorDescription();
    LONG kind;
    LONGLONG offset, serial;
    double time;
    BStr description;
    EXPECT_EQ(
        extension->GetDamageEntry(2, &kind, &offset, &serial, &time, description.ReleaseAndGetAddressOf()),
        kInvalidArgument);
    TakeErrorDescription();

    // The sound file and a closed component report nothing.
    ASSERT_EQ(Open(component.Get(), sound), S_OK);
    // Opening another file on the same component replaces the report, so the two entries of the
    // damaged file must be gone.
    EXPECT_EQ(extension->get_damageEntryCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    component->CloseFile();
    EXPECT_EQ(extension->GetDamageTotal(KrellDamageJunk, &total, &amount), S_OK);
    EXPECT_EQ(total, 0);
}
