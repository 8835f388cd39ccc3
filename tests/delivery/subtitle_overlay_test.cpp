// The subtitle overlay: which frames show which subtitle (checked in the pixels against the same file read
// without its text track), and the SetText texts the overlay object is given.
#include "../ogg_reader/synthetic_ogg.h"
#include "component/ogm_file_extension.h"
#include "delivery/overlay_text.h"
#include "delivery_test_support.h"
#include "media_objects/class_ids.h"
#include "media_objects/create_media_object.h"

namespace {

struct Shown {
    double timeStamp = 0.0;
    bool changed = false;          // pixels differ from the frame without subtitles
    bool changedAbove = false;     // ... in the upper half of the picture
    std::vector<std::string> xml;  // SetText texts given while reading the frame
};

std::vector<Shown> ReadWithAndWithout(const std::string& file) {
    ComPtr<IOGMFile3> plain = OpenComponent(file);
    EXPECT_EQ(plain->put_dataTrackNumber(-1), S_OK);
    const std::vector<FrameInfo> reference = ReadAllVideo(plain.Get());
    ComPtr<IOGMFile3> c = OpenComponent(file);
    std::vector<Shown> shown;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        ClearSetTexts();
        ComPtr<IUnknown> frame;
        EXPECT_EQ(c->ReadVideo(frame.ReleaseAndGetAddressOf()), S_OK);
        if (!frame) break;
        const FrameInfo info = Describe(frame.Get());
        Shown s;
        s.timeStamp = info.timeStamp;
        s.changed = info.bytes != reference[i].bytes;
        // The upper half of the Y plane (or of the rows, for RGB).
        const std::size_t half =
            static_cast<std::size_t>(info.width) * (info.height / 2) *
            (info.bytes.size() / (static_cast<std::size_t>(info.width) * info.height) >= 3 ? 3 : 1);
        s.changedAbove =
            !std::equal(info.bytes.begin(), info.bytes.begin() + static_cast<std::ptrdiff_t>(half),
                        reference[i].bytes.begin());
        for (const std::u16string& x : SetTexts()) s.xml.push_back(Narrow(x));
        shown.push_back(std::move(s));
    }
    EXPECT_EQ(shown.size(), reference.size());
    return shown;
}

std::string Xml(const std::string& text, long time, long delay) {
    return "<SetText><TextSettings><Text>" + text + "</Text><Time>" + std::to_string(time) +
           "</Time><Delay>" + std::to_string(delay) + "</Delay></TextSettings></SetText>";
}

// A cue as the overlay must draw it: on every frame whose display interval [t, t + 40 ms) overlaps
// [start, end), with the time left until `end` from the frame's start as its delay.
struct ExpectedCue {
    std::string xmlText;  // as escaped in the SetText text
    double start, end;
};

// Checks every frame read against `cues` (25 frames/s): the frames the cues overlap are drawn on with the
// exact SetText text, the others are left as decoded.
void ExpectDrawnExactly(const std::vector<Shown>& shown, const std::vector<ExpectedCue>& cues) {
    for (const Shown& s : shown) {
        const double t = s.timeStamp;
        SCOPED_TRACE("frame at " + std::to_string(t));
        const ExpectedCue* due = nullptr;
        for (const ExpectedCue& c : cues)
            if (c.start < t + 40.0 - 1e-6 && c.end > t + 1e-6) due = &c;
        EXPECT_FALSE(s.changedAbove);  // bottom-centred
        if (!due) {
            EXPECT_TRUE(s.xml.empty()) << s.xml.front();
            EXPECT_FALSE(s.changed);
            continue;
        }
        EXPECT_TRUE(s.changed);
        ASSERT_EQ(s.xml.size(), 1u);
        EXPECT_EQ(s.xml.front(), Xml(due->xmlText, static_cast<long>(t), static_cast<long>(due->end - t)));
    }
}

class RawWithText : public ::testing::TestWithParam<const char*> {};

// Subtitles at 100-300 ms, 400-560 ms (with XML-reserved characters and the Latin-1 byte 0xE9) and 700-800
// ms, the stream's last packet: each is drawn on exactly the frames it overlaps, the frame at 80 ms
// (80-120) and the one at 680 ms included, the one at 560 ms not.
TEST_P(RawWithText, FramesOverlappingASubtitleShowIt) {
    const std::string format = GetParam();
    const std::string file = MakeRawVideoWithSubtitles("subtitles_" + format, format, true);
    ASSERT_FALSE(file.empty());
    const std::vector<Shown> shown = ReadWithAndWithout(file);
    ASSERT_EQ(shown.size(), 25u);  // every frame, the last one (at 960 ms) included
    ExpectDrawnExactly(
        shown,
        {{"TOP LINE", 100, 300}, {"Fish &amp; chips &lt;caf\xe9&gt;", 400, 560}, {"LAST ONE", 700, 800}});
}

INSTANTIATE_TEST_SUITE_P(Made, RawWithText, ::testing::Values("yuv420p", "bgr24"));

// A text packet: type 0 with the key bit, a two-byte duration, the text and its trailing zero.
Bytes TextPacket(const std::string& text, std::uint16_t durationMs) {
    Bytes b(3 + text.size() + 1, 0);
    b[0] = static_cast<std::uint8_t>(0x08 | (2 << 6));
    b[1] = static_cast<std::uint8_t>(durationMs & 0xFF);
    b[2] = static_cast<std::uint8_t>(durationMs >> 8);
    std::copy(text.begin(), text.end(), b.begin() + 3);
    return b;
}

// A text packet of the stream: its start and its display time in ms (0: the packet gives none).
struct TimedText {
    int start;
    std::string text;
    std::uint16_t duration = 100;
};

// One second of 32x24 IYUV video at 25 frames per second, one frame per page, and a text track whose pages
// follow the video in time order: `texts` are the packets of the whole text stream.
std::string WriteRawWithTexts(const std::string& name, const std::vector<TimedText>& texts) {
    SyntheticOgg ogg;
    constexpr int kVideo = 1, kText = 2, kWidth = 32, kHeight = 24;
    ogg.Page(kVideo, OgmHeader("video", "IYUV", 400000, 1, 12, kWidth, kHeight, kWidth * kHeight * 3 / 2), 0);
    ogg.Page(kText, OgmHeader("text", "", 10000, 1, 0, 0, 0), 0);
    ogg.Page(kVideo, OgmComment(), 0);
    ogg.Page(kText, OgmComment(), 0);
    std::size_t next = 0;
    for (int f = 0; f < 25; ++f) {
        ogg.Page(kVideo, OgmData(true, kWidth * kHeight * 3 / 2, 1, static_cast<std::uint8_t>(16 + 8 * f)), f,
                 f == 24);
        while (next < texts.size() && texts[next].start <= f * 40) {
            ogg.Page(kText, TextPacket(texts[next].text, texts[next].duration), texts[next].start);
            ++next;
        }
    }
    return ogg.Write(name);
}

// A subtitle lasts what its packet's length field says. Without one it stays until the packet after it
// starts (the empty text that clears the screen included), and the stream's last one to the end of the video
// (25 frames of 40 ms: the last frame, at 960 ms, is drawn on too).
TEST(ApplySubtitle, EachSubtitleLastsItsLengthFieldOrUntilTheNextPacket) {
    struct Case {
        const char* name;
        std::vector<TimedText> texts;
        std::vector<ExpectedCue> drawn;
    } cases[] = {
        {"last_subtitle.ogm",
         {{100, "FIRST"}, {300, ""}, {500, "LAST", 300}},
         {{"FIRST", 100, 200}, {"LAST", 500, 800}}},
        {"last_open_ended.ogm",
         {{100, "FIRST"}, {300, ""}, {500, "LAST", 0}},
         {{"FIRST", 100, 200}, {"LAST", 500, 1000}}},
        {"no_length_until_next.ogm",
         {{100, "FIRST", 0}, {330, ""}, {500, "LAST"}, {700, ""}},
         {{"FIRST", 100, 330}, {"LAST", 500, 600}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<Shown> shown = ReadWithAndWithout(WriteRawWithTexts(k.name, k.texts));
        ASSERT_EQ(shown.size(), 25u);
        ExpectDrawnExactly(shown, k.drawn);
    }
}

// Decoded XviD with SubtitlesOnDecodedVideo: the cues of main.srt (200-800, 1000-1400, 1500-1800 and
// 1900-1960 ms) are drawn on exactly the frames they overlap, also on the frames read after a seek to a
// cue's start, just before or after it, or inside it.
TEST(ApplySubtitle, DecodedVideoAfterSeeksDrawsTheCuesOnTheFramesTheyOverlap) {
    const auto open = [] {
        ComPtr<IOGMFile3> c = OpenComponent(Fixture("ogm_xvid_mp3_srt.ogm"));
        ComPtr<IKrellOGMFileExtension> extension;
        EXPECT_EQ(c->QueryInterface(IKrellOGMFileExtension::iid, extension.ReleaseAndGetVoidAddressOf()),
                  S_OK);
        if (extension) extension->put_SubtitlesOnDecodedVideo(VARIANT_TRUE);
        return c;
    };
    // The cue (start, end) overlapping the display interval [t, t + d).
    const auto due = [](double t, double d) -> std::pair<long, long> {
        for (const std::pair<long, long>& cue :
             {std::pair<long, long>{200, 800}, {1000, 1400}, {1500, 1800}, {1900, 1960}})
            if (cue.first < t + d - 1e-6 && cue.second > t + 1e-6) return cue;
        return {-1, -1};
    };
    // Reads `frames` frames from where `c` stands; checks each frame's SetText text against the cues.
    const auto check = [&](IOGMFile3* c, int frames) {
        for (int i = 0; i < frames; ++i) {
            ClearSetTexts();
            ComPtr<IUnknown> frame;
            ASSERT_EQ(c->ReadVideo(frame.ReleaseAndGetAddressOf()), S_OK);
            if (!frame) return;
            const FrameInfo info = Describe(frame.Get());
            const double t = info.timeStamp;
            SCOPED_TRACE("frame at " + std::to_string(t));
            const auto [start, end] = due(t, info.duration);
            if (start < 0) {
                EXPECT_TRUE(SetTexts().empty());
                continue;
            }
            ASSERT_EQ(SetTexts().size(), 1u);
            const std::string xml = Narrow(SetTexts().front());
            const std::string times = "</Text><Time>" + std::to_string(static_cast<long>(t)) +
                                      "</Time><Delay>" + std::to_string(static_cast<long>(end - t)) +
                                      "</Delay>";
            EXPECT_NE(xml.find(times), std::string::npos) << xml;
        }
    };
    {
        ComPtr<IOGMFile3> c = open();
        check(c.Get(), 60);
    }
    for (const double target : {199.0, 200.0, 201.0, 960.0, 999.0, 1000.0, 1390.0, 1500.0, 1880.0}) {
        SCOPED_TRACE("seek to " + std::to_string(target));
        ComPtr<IOGMFile3> c = open();
        ASSERT_EQ(c->Seek(target), S_OK);
        check(c.Get(), 6);
    }
}

// Stored subtitles are UTF-8 in most files made today and Latin-1 in older ones: a text that is valid UTF-8
// reaches the overlay as those characters, any other text one character per byte.
TEST(ApplySubtitle, TextIsDecodedAsUtf8WhenValidElseAsLatin1) {
    struct Case {
        const char* name;
        std::string stored;
        std::u16string shown;
    } cases[] = {
        {"ascii", "plain & <simple>", u"plain &amp; &lt;simple&gt;"},
        {"utf8_two_bytes", "caf\xC3\xA9 cr\xC3\xA8me", u"caf\u00e9 cr\u00e8me"},
        {"utf8_three_bytes", "\xE2\x82\xAC 5 \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC",
         u"\u20ac 5 \u2014 \u65e5\u672c"},
        {"utf8_four_bytes", "smile \xF0\x9F\x98\x80", u"smile \U0001F600"},
        {"latin1", "caf\xE9 cr\xE8me", u"caf\u00e9 cr\u00e8me"},
        // One byte outside UTF-8 makes the whole text Latin-1, the valid sequences before it included.
        {"utf8_then_latin1", "\xC3\xA9t\xE9", u"\u00c3\u00a9t\u00e9"},
        {"overlong", "a\xC0\xAF", u"a\u00c0\u00af"},
        {"encoded_surrogate", "\xED\xA0\x80", u"\u00ed\u00a0\u0080"},
        {"truncated", "caf\xC3", u"caf\u00c3"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string file = WriteRawWithTexts(std::string("text_") + k.name + ".ogm", {{100, k.stored}});
        ComPtr<IOGMFile3> c = OpenComponent(file);
        ClearSetTexts();
        ReadAllVideo(c.Get());
        ASSERT_FALSE(SetTexts().empty());
        const std::u16string& xml = SetTexts().front();
        EXPECT_NE(xml.find(u"<Text>" + k.shown + u"</Text>"), std::u16string::npos) << Narrow(xml);
    }
}

TEST(SetText, WritesTheTextEscapedWithTimeAndDelay) {
    ComPtr<IKrellTextOverlay> overlay = CreateMediaObject<IKrellTextOverlay>(CLSID_KrellTextOverlay);
    ASSERT_TRUE(overlay);
    ClearSetTexts();
    SendOverlayText(overlay.Get(), u"Fish & chips <at the caf\u00e9>", 999, 766);
    SendOverlayText(overlay.Get(), u"", -5, 0);
    ASSERT_EQ(SetTexts().size(), 2u);
    EXPECT_EQ(SetTexts()[0],
              u"<SetText><TextSettings><Text>Fish &amp; chips &lt;at the caf\u00e9&gt;</Text>"
              u"<Time>999</Time><Delay>766</Delay></TextSettings></SetText>");
    EXPECT_EQ(Narrow(SetTexts()[1]), Xml("", -5, 0));
}

}  // namespace
