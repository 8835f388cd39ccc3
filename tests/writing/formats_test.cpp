// The format members: copies in and out, the state they act in, and the formats offered for writing.
#include "media_objects/codec_ids.h"
#include "platform/safearray.h"
#include "platform/win_media_types.h"
#include "tests/ogm_writer/written_file_pages.h"
#include "tests/support/temporary_folder.h"
#include "writing_test_support.h"

namespace {

// The two refusals these tests tell apart: a call in the wrong state and a bad argument. The casts
// are needed because the values don't fit a positive HRESULT.
constexpr HRESULT kInvalidOperation = static_cast<HRESULT>(0x80040307);
constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80040308);

// Asks the component anew on each call, so two calls can show whether a change to one object
// reaches the next. The result is null when the format lacks interface I, which callers check
// where it matters. EXPECT is used because ASSERT can't return from a function that gives a value.
template <class I>
ComPtr<I> VideoFormatOf(IOGMFile3* component) {
    ComPtr<IUnknown> format;
    EXPECT_EQ(component->get_videoFormat(format.ReleaseAndGetAddressOf()), S_OK);
    return format.As<I>();
}

// The audio counterpart, fixed to the one interface the tests need; chained calls are fine because
// the temporary lives to the end of the statement.
ComPtr<IKrellAudioFormat> AudioFormatOf(IOGMFile3* component) {
    ComPtr<IUnknown> format;
    EXPECT_EQ(component->get_audioFormat(format.ReleaseAndGetAddressOf()), S_OK);
    return format.As<IKrellAudioFormat>();
}

// The offered lists look the same in every state.
void ExpectOfferedFormats(IOGMFile3* component) {
    // Starting at -1 makes a count that was never stored fail, even where 0 is expected.
    LONG video = -1, audio = -1, data = -1;
    EXPECT_EQ(component->get_availableVideoFormatsCount(&video), S_OK);
    EXPECT_EQ(component->get_availableAudioFormatsCount(&audio), S_OK);
    EXPECT_EQ(component->get_availableDataFormatsCount(&data), S_OK);
    EXPECT_EQ(video, 1);
    EXPECT_EQ(audio, 1);
    EXPECT_EQ(data, 0);

    // Both objects are held at once, so different addresses prove two objects; had the first been
    // released, its address could have been reused.
    ComPtr<IUnknown> first, second, none;
    EXPECT_EQ(component->get_availableVideoFormat(0, first.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(component->get_availableVideoFormat(0, second.ReleaseAndGetAddressOf()), S_OK);
    // A fatal assertion here leaves only this helper, and the calling test goes on with its next
    // state.
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.Get(), second.Get());
    auto theora = first.As<IKrellVideoFormat>();
    ASSERT_TRUE(theora);
    LONG codec = 0;
    DWORD fourcc = 0;
    theora->get_CodecId(&codec);
    theora->get_FourCC(&fourcc);
    EXPECT_EQ(codec, kCodecTheora);
    EXPECT_EQ(fourcc, MakeFourCC("THEO"));

    ComPtr<IUnknown> offeredAudio;
    EXPECT_EQ(component->get_availableAudioFormat(0, offeredAudio.ReleaseAndGetAddressOf()), S_OK);
    // The quality setting is reached through the extended interface; a freshly offered format must
    // carry 3.
    auto setting = offeredAudio.As<IKrellAudioFormatEx>();
    ASSERT_TRUE(setting);
    LONG quality = -1;
    setting->get_Setting(&quality);
    EXPECT_EQ(quality, 3);

    // An index out of range is no error: the call succeeds and gives no object. One format is
    // offered for video and one for audio, so 1 is the first index past the end, and -1 covers the
    // other side.
    for (auto get : {&IOGMFile3::get_availableVideoFormat, &IOGMFile3::get_availableAudioFormat,
                     &IOGMFile3::get_availableDataFormat}) {
        for (LONG index : {1, -1}) {
            none = first;
            EXPECT_EQ((component->*get)(index, none.ReleaseAndGetAddressOf()), S_OK);
            EXPECT_FALSE(none) << index;
        }
    }
    // The data list is empty, so even index 0 is out of range. It is checked apart from the loop
    // because 0 is valid for the other two lists.
    EXPECT_EQ(component->get_availableDataFormat(0, none.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_FALSE(none);
}

TEST(Formats, OfferedInEveryState) {
    TemporaryFolder dir;
    ComPtr<IOGMFile3> component = NewComponent();
    ExpectOfferedFormats(component.Get());
    ASSERT_EQ(Open(component.Get(), Fixture("theora_vorbis.ogg")), S_OK);
    ExpectOfferedFormats(component.Get());
    ASSERT_EQ(component->CloseFile(), S_OK);
    ASSERT_EQ(Create(component.Get(), dir.File("out.ogg")), S_OK);
    ExpectOfferedFormats(component.Get());
    EXPECT_EQ(component->CloseFile(), S_OK);
}

TEST(Formats, PutKeepsACopyAndGetGivesOne) {
    ComPtr<IOGMFile3> component = NewComponent();
    ComPtr<IUnknown> offered;
    ASSERT_EQ(component->get_availableVideoFormat(0, offered.ReleaseAndGetAddressOf()), S_OK);
    // This is another interface of the offered object, not a copy, so the width set through it is
    // part of what is put.
    auto mine = offered.As<IKrellVideoFormat>();
    mine->put_Width(352);
    ASSERT_EQ(component->put_videoFormat(mine.Get()), S_OK);
    mine->put_Width(64);  // the component holds its own copy

    auto first = VideoFormatOf<IKrellVideoFormat>(component.Get());
    ASSERT_TRUE(first);
    EXPECT_NE(first.Get(), mine.Get());
    LONG width = 0;
    first->get_Width(&width);
    EXPECT_EQ(width, 352);
    first->put_Width(1);  // and hands out copies
    VideoFormatOf<IKrellVideoFormat>(component.Get())->get_Width(&width);
    EXPECT_EQ(width, 352);

    // Refused arguments keep the format in place.
    auto picture = MakePicture(16, 16, 0, 40.0);
    // A picture is a valid COM object but not a format, which tests the check of the kind apart
    // from the null check below.
    EXPECT_EQ(component->put_videoFormat(picture.Get()), kInvalidArgument);
    EXPECT_EQ(TakeErrorDescription(), "Invalid argument.");
    EXPECT_EQ(component->put_videoFormat(nullptr), kInvalidArgument);
    EXPECT_EQ(component->put_audioFormat(picture.Get()), kInvalidArgument);
    VideoFormatOf<IKrellVideoFormat>(component.Get())->get_Width(&width);
    EXPECT_EQ(width, 352);

    // Here the null is the place for the result rather than a format; the gets refuse it with the
    // same code as the puts.
    EXPECT_EQ(component->get_videoFormat(nullptr), kInvalidArgument);
    EXPECT_EQ(component->get_audioFormat(nullptr), kInvalidArgument);
    EXPECT_EQ(TakeErrorDescription(), "Invalid argument.");

    auto audio = AudioFormatOf(component.Get());
    ASSERT_TRUE(audio);
    // Changes a format that came from the component and puts it back: the change counts only after
    // the put.
    audio->put_SampleRate(22050);
    ASSERT_EQ(component->put_audioFormat(audio.Get()), S_OK);
    LONG rate = 0;
    AudioFormatOf(component.Get())->get_SampleRate(&rate);
    EXPECT_EQ(rate, 22050);
}

// A format of the wrong kind is refused and the old one stays, so that a later open still has a format of
// each kind to fill (it used to be taken, leave the component without one, and crash the next OpenFile).
TEST(Formats, AFormatOfTheOtherKindIsRefused) {
    // The two flags are equal in every row, and that is what makes the mix-up: true and true puts
    // an audio format as video, false and false a video format as audio. A row with different
    // flags would be a matching put and would fail the refusal check.
    struct MixUp {
        const char* name;
        bool asVideo;        // put as the video format (else as the audio format)
        bool offeredAudio;   // the argument: the offered audio format (else the offered video format)
        const char* opened;  // the file opened afterwards, with a stream of the kind put
    };
    // The third row repeats the first mix-up but opens an OGM file instead, so filling the formats
    // is tried with other codecs as well.
    const MixUp cases[] = {
        {"audio format as video format", true, true, "theora_vorbis.ogg"},
        {"video format as audio format", false, false, "theora_vorbis.ogg"},
        {"availableAudioFormat(0) as video format", true, true, "ogm_xvid_mp3_srt.ogm"},
    };
    for (const MixUp& m : cases) {
        SCOPED_TRACE(m.name);
        // A new component per row keeps a format left by one case from hiding a loss in the next.
        ComPtr<IOGMFile3> component = NewComponent();
        ComPtr<IUnknown> argument;
        if (m.offeredAudio)
            component->get_availableAudioFormat(0, argument.ReleaseAndGetAddressOf());
        else
            component->get_availableVideoFormat(0, argument.ReleaseAndGetAddressOf());
        ASSERT_TRUE(argument);
        const HRESULT hr = m.asVideo ? component->put_videoFormat(argument.Get())
                                     : component->put_audioFormat(argument.Get());
        EXPECT_EQ(hr, kInvalidArgument);
        EXPECT_EQ(TakeErrorDescription(), "Invalid argument.");
        // Both kinds are checked before the file is opened, since opening fills the formats and
        // could cover up a missing one.
        EXPECT_TRUE(VideoFormatOf<IKrellVideoFormat>(component.Get()));
        EXPECT_TRUE(AudioFormatOf(component.Get()));
        ASSERT_EQ(Open(component.Get(), Fixture(m.opened)), S_OK);
        LONG width = 0, rate = 0;
        VideoFormatOf<IKrellVideoFormat>(component.Get())->get_Width(&width);
        AudioFormatOf(component.Get())->get_SampleRate(&rate);
        // Both fixtures have video 160 wide and audio at 44100 Hz, so one pair of values serves
        // all rows.
        EXPECT_EQ(width, 160);
        EXPECT_EQ(rate, 44100);
        EXPECT_EQ(component->CloseFile(), S_OK);
    }
}

TEST(Formats, PutsActOnlyWhileClosed) {
    TemporaryFolder dir;
    ComPtr<IOGMFile3> component = NewComponent();
    ComPtr<IUnknown> video, audio;
    component->get_availableVideoFormat(0, video.ReleaseAndGetAddressOf());
    component->get_availableAudioFormat(0, audio.ReleaseAndGetAddressOf());

    ASSERT_EQ(Open(component.Get(), Fixture("theora_vorbis.ogg")), S_OK);
    EXPECT_EQ(component->put_audioFormat(audio.Get()), kInvalidOperation);
    EXPECT_EQ(TakeErrorDescription(), "Invalid operation.");
    EXPECT_EQ(component->put_videoFormat(video.Get()), kInvalidOperation);
    // While reading, the gets describe the file.
    LONG rate = 0;
    AudioFormatOf(component.Get())->get_SampleRate(&rate);
    EXPECT_EQ(rate, 44100);
    ASSERT_EQ(component->CloseFile(), S_OK);

    WriteRequest request;
    request.video = request.audio = true;
    PutFormats(component.Get(), request);
    ASSERT_EQ(Create(component.Get(), dir.File("out.ogg")), S_OK);
    EXPECT_EQ(component->put_videoFormat(video.Get()), kInvalidOperation);
    EXPECT_EQ(component->put_audioFormat(audio.Get()), kInvalidOperation);
    EXPECT_EQ(component->CloseFile(), S_OK);
}

// After CreateVideoFile the formats are the encoders' compressed ones, not what the host put.
TEST(Formats, WritingShowsTheEncodersFormats) {
    TemporaryFolder dir;
    ComPtr<IOGMFile3> component = NewComponent();
    WriteRequest request;
    request.video = request.audio = true;
    request.width = 176;
    request.height = 144;
    request.sampleRate = 48000;
    request.channels = 1;
    PutFormats(component.Get(), request);
    ASSERT_EQ(Create(component.Get(), dir.File("out.ogg")), S_OK);

    auto video = VideoFormatOf<IKrellVideoFormat>(component.Get());
    ASSERT_TRUE(video);
    LONG codec = 0, width = 0;
    video->get_CodecId(&codec);
    video->get_Width(&width);
    EXPECT_EQ(codec, kCodecTheora);
    EXPECT_EQ(width, 176);
    SAFEARRAY* headers = nullptr;
    ASSERT_EQ(VideoFormatOf<IKrellVideoCodecFormat>(component.Get())->get_ExtraData(&headers), S_OK);
    ASSERT_NE(headers, nullptr);
    LONG upper = -1;
    SafeArrayGetUBound(headers, 1, &upper);
    EXPECT_GT(upper, 42);
    SafeArrayDestroy(headers);

    auto audio = AudioFormatOf(component.Get());
    ASSERT_TRUE(audio);
    LONG tag = 0, rate = 0, channels = 0;
    audio->get_FormatTag(&tag);
    audio->get_SampleRate(&rate);
    audio->get_Channels(&channels);
    EXPECT_EQ(tag, WAVE_FORMAT_VORBIS);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(component->CloseFile(), S_OK);
}

}  // namespace
