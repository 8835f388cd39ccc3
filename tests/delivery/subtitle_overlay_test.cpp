// The subtitle overlay on raw video: which frames show which subtitle (checked in the pixels against the same
// file read without its text track), and the SetText texts the overlay object is given.
#include "../ogg_reader/synthetic_ogg.h"
#include "delivery_test_support.h"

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

class RawWithText : public ::testing::TestWithParam<const char*> {};

TEST_P(RawWithText, FramesInsideASubtitlesIntervalShowIt) {
    const std::string format = GetParam();
    const std::string file = MakeRawVideoWithSubtitles("subtitles_" + format, format, true);
    ASSERT_FALSE(file.empty());
    const std::vector<Shown> shown = ReadWithAndWithout(file);
    ASSERT_EQ(shown.size(), 25u);  // every frame, the last one (at 960 ms) included
    // Subtitles at 100-300 ms ("TOP LINE") and 400-560 ms (with XML-reserved characters and the Latin-1
    // byte 0xE9); a frame is drawn on while its subtitle is current, within a frame at either end (the text
    // is timed against the frame read ahead, and nothing is drawn on the frame on which a text packet is
    // read).
    const std::string fish = "Fish &amp; chips &lt;caf\xe9&gt;";
    long topEnd = -1, lastEnd = -1;
    for (const Shown& s : shown) {
        SCOPED_TRACE("frame at " + std::to_string(s.timeStamp));
        const long t = static_cast<long>(s.timeStamp);
        EXPECT_FALSE(s.changedAbove);  // bottom-centred
        EXPECT_LE(s.xml.size(), 1u);   // one text packet and one SetText per frame at most
        const std::string xml = s.xml.empty() ? "" : s.xml.back();
        if (t >= 120 && t <= 240) {
            EXPECT_TRUE(s.changed);
            ASSERT_EQ(xml.rfind("<SetText><TextSettings><Text>TOP LINE</Text><Time>" + std::to_string(t) +
                                    "</Time><Delay>",
                                0),
                      0u)
                << xml;
            // The delay runs out where the next subtitle starts, the same moment for every frame.
            const long delay = std::stol(xml.substr(xml.find("<Delay>") + 7));
            if (topEnd < 0) topEnd = t + 40 + delay;
            EXPECT_EQ(t + 40 + delay, topEnd);
        } else if (t >= 440 && t <= 520) {
            EXPECT_TRUE(s.changed);
            EXPECT_NE(xml.find("<Text>" + fish + "</Text><Time>" + std::to_string(t) + "</Time>"),
                      std::string::npos)
                << xml;
        } else if (t >= 720 && t < 800) {
            // The last subtitle of the stream: no packet after it clears it, its length field (100 ms) says
            // when it ends (counted from the frame read ahead), the same moment for every frame.
            EXPECT_TRUE(s.changed);
            ASSERT_EQ(xml.rfind("<SetText><TextSettings><Text>LAST ONE</Text><Time>" + std::to_string(t) +
                                    "</Time><Delay>",
                                0),
                      0u)
                << xml;
            const long delay = std::stol(xml.substr(xml.find("<Delay>") + 7));
            if (lastEnd < 0) lastEnd = t + 40 + delay;
            EXPECT_EQ(t + 40 + delay, lastEnd);
        } else if (t >= 800) {
            EXPECT_FALSE(s.changed);  // the last subtitle's time is over
        } else if (t <= 80 || (t >= 320 && t <= 400) || (t >= 600 && t <= 680)) {
            EXPECT_FALSE(s.changed);
        }
    }
    EXPECT_GE(topEnd, 280);
    EXPECT_LE(topEnd, 340);
    EXPECT_GE(lastEnd, 780);
    EXPECT_LE(lastEnd, 840);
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

// The stream's last packet is delivered with its own time. When it is a subtitle, no packet after it says
// when it ends: its length field does, and without one it stays on screen to the end of the video. When it
// is the empty text that clears the one before, that one is shown until the empty text starts and nothing
// after it.
TEST(ApplySubtitle, TheLastSubtitleIsShown) {
    struct Case {
        const char* name;
        std::vector<TimedText> texts;
        int lastEnd;  // ms
        std::size_t framesShowingLast;
    } cases[] = {
        {"last_subtitle.ogm", {{100, "FIRST"}, {300, ""}, {500, "LAST", 300}}, 800, 6},
        // The end of the video: 25 frames of 40 ms. The last frame (960 ms) is drawn on by nothing.
        {"last_open_ended.ogm", {{100, "FIRST"}, {300, ""}, {500, "LAST", 0}}, 1000, 11},
        {"last_clear.ogm", {{100, "FIRST"}, {300, ""}, {500, "LAST"}, {700, ""}}, 700, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<Shown> shown = ReadWithAndWithout(WriteRawWithTexts(k.name, k.texts));
        ASSERT_EQ(shown.size(), 25u);  // every frame, the last one included
        std::size_t lastShown = 0;
        for (const Shown& s : shown) {
            const auto t = static_cast<long>(s.timeStamp);
            SCOPED_TRACE(t);
            // Timed against the frame read ahead, 40 ms later.
            if (t >= 520 && t + 40 < k.lastEnd) {
                ASSERT_FALSE(s.xml.empty());
                EXPECT_NE(s.xml.back().find("<Text>LAST</Text><Time>" + std::to_string(t) + "</Time><Delay>" +
                                            std::to_string(k.lastEnd - 40 - t) + "</Delay>"),
                          std::string::npos)
                    << s.xml.back();
                EXPECT_TRUE(s.changed);
                ++lastShown;
            } else if (t >= k.lastEnd) {
                EXPECT_FALSE(s.changed);
            }
        }
        EXPECT_EQ(lastShown, k.framesShowingLast);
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
    ComPtr<IOGMFile3> c = NewLinkedComponent();
    ClearSetTexts();
    COGMFile3TestPeer::SetText(c.Get(), u"Fish & chips <at the caf\u00e9>", 999, 766);
    COGMFile3TestPeer::SetText(c.Get(), u"", -5, 0);
    ASSERT_EQ(SetTexts().size(), 2u);
    EXPECT_EQ(SetTexts()[0],
              u"<SetText><TextSettings><Text>Fish &amp; chips &lt;at the caf\u00e9&gt;</Text>"
              u"<Time>999</Time><Delay>766</Delay></TextSettings></SetText>");
    EXPECT_EQ(Narrow(SetTexts()[1]), Xml("", -5, 0));
}

}  // namespace
