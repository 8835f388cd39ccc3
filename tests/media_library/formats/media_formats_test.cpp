// Format objects: defaults, copies that share nothing, the Theora format's codec data and CopyFrom, the audio
// encoder setting.
#include <vector>

#include "media_objects/class_ids.h"
#include "media_objects/codec_ids.h"
#include "media_objects/color_space.h"
#include "media_objects/media_data.h"
#include "media_objects/media_format.h"
#include "platform/safearray.h"
#include "platform/variant.h"
#include "platform/win_media_types.h"
#include "tests/media_library/data_objects/media_test_support.h"

namespace {

// Read fills one of these from a format, and the defaulted operator== then checks the nine
// properties at once, frameRate included and without tolerance. kXvid and kOther are initialised
// by position, so the order of the fields matters. A new field needs a line in both Read and
// Write.
struct VideoProperties {
    DWORD fourcc;
    LONG bitRate;
    double frameRate;
    LONG width;
    LONG height;
    ULONG color;
    LONG aspectX;
    LONG aspectY;
    LONG codecId;
    friend bool operator==(const VideoProperties&, const VideoProperties&) = default;
};

// Starts from zeros, so a getter that writes nothing leaves a 0 that the later comparison can
// catch.
VideoProperties Read(IKrellVideoFormat* format) {
    VideoProperties p{};
    EXPECT_EQ(format->get_FourCC(&p.fourcc), S_OK);
    EXPECT_EQ(format->get_BitRate(&p.bitRate), S_OK);
    EXPECT_EQ(format->get_FrameRate(&p.frameRate), S_OK);
    EXPECT_EQ(format->get_Width(&p.width), S_OK);
    EXPECT_EQ(format->get_Height(&p.height), S_OK);
    EXPECT_EQ(format->get_ColorSpace(&p.color), S_OK);
    EXPECT_EQ(format->get_AspectRatioX(&p.aspectX), S_OK);
    EXPECT_EQ(format->get_AspectRatioY(&p.aspectY), S_OK);
    EXPECT_EQ(format->get_CodecId(&p.codecId), S_OK);
    return p;
}

// The results of the setters are not checked here; a refused value shows when a test reads the
// properties back and compares.
void Write(IKrellVideoFormat* format, const VideoProperties& p) {
    format->put_FourCC(p.fourcc);
    format->put_BitRate(p.bitRate);
    format->put_FrameRate(p.frameRate);
    format->put_Width(p.width);
    format->put_Height(p.height);
    format->put_ColorSpace(p.color);
    format->put_AspectRatioX(p.aspectX);
    format->put_AspectRatioY(p.aspectY);
    format->put_CodecId(p.codecId);
}

// kXvid and kOther name a different value for each field, so a property that a copy still shares
// with its original shows up whichever one it is.
const VideoProperties kXvid{MakeFourCC("XVID"),           800000, 29.97, 720,        576,
                            kColorRgb24 | kColorBottomUp, 16,     9,     kCodecMpeg4};
const VideoProperties kOther{MakeFourCC("MJPG"), 1, 10.0, 2, 4, kColorRgb16, 3, 5, kCodecMjpeg};

// CreateDuplicate hands out the base interface, so the copy is queried for the video interface
// before it is returned. The original is cast to the base as well, so that two pointers of the
// same type are compared.
ComPtr<IKrellVideoFormat> Duplicate(IKrellVideoFormat* format) {
    ComPtr<IKrellMediaFormat> copy;
    EXPECT_EQ(format->CreateDuplicate(copy.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_NE(copy.Get(), static_cast<IKrellMediaFormat*>(format));
    return copy.As<IKrellVideoFormat>();
}

// The caller owns the array and must destroy it. An empty vector skips memcpy, since its data()
// may be null.
SAFEARRAY* ByteArray(const std::vector<BYTE>& bytes, LONG lowerBound = 0) {
    SAFEARRAYBOUND bound{static_cast<ULONG>(bytes.size()), lowerBound};
    SAFEARRAY* array = SafeArrayCreate(VT_UI1, 1, &bound);
    void* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(array, &data), S_OK);
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
    return array;
}

// SAFEARRAY bounds are inclusive, hence the + 1: seven bytes from lower bound 3 have upper bound
// 9, and 9 - 3 + 1 = 7. The data pointer addresses the first element whatever the lower bound is.
// The array stays the caller's.
std::vector<BYTE> Bytes(SAFEARRAY* array) {
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    void* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(array, &data), S_OK);
    std::vector<BYTE> bytes(static_cast<const BYTE*>(data),
                            static_cast<const BYTE*>(data) + (upper - lower + 1));
    SafeArrayUnaccessData(array);
    return bytes;
}

// get_ExtraData gives the array to its caller, so it is destroyed here once copied. A null array
// reads as an empty vector, which is how the tests see a format without extra data.
std::vector<BYTE> ExtraDataOf(IKrellVideoCodecFormat* format) {
    SAFEARRAY* array = nullptr;
    EXPECT_EQ(format->get_ExtraData(&array), S_OK);
    if (!array) return {};
    std::vector<BYTE> bytes = Bytes(array);
    SafeArrayDestroy(array);
    return bytes;
}

TEST(VideoFormat, DuplicateIsAnIndependentCopy) {
    for (const CLSID& clsid : {CLSID_KrellVideoFormat, CLSID_KrellTheoraVideoFormat}) {
        ComPtr<IKrellVideoFormat> format = CreateMedia<IKrellVideoFormat>(clsid);
        Write(format.Get(), kXvid);
        EXPECT_EQ(Read(format.Get()), kXvid);
        ComPtr<IKrellVideoFormat> copy = Duplicate(format.Get());
        ASSERT_TRUE(copy);
        // Overwriting the original after the copy was made is what reveals shared state; comparing
        // the two right after duplication would not.
        Write(format.Get(), kOther);
        EXPECT_EQ(Read(copy.Get()), kXvid);
        // The copy is of the same class: the Theora format's copy is a Theora format again.
        EXPECT_EQ(static_cast<bool>(copy.As<IKrellVideoCodecFormat>()),
                  clsid == CLSID_KrellTheoraVideoFormat);
        EXPECT_FALSE(copy.As<IKrellMediaData>());
    }
}

TEST(TheoraVideoFormat, StartsFromAndResetsToTheoraDefaults) {
    ComPtr<IKrellVideoCodecFormat> theora = CreateMedia<IKrellVideoCodecFormat>(CLSID_KrellTheoraVideoFormat);
    ComPtr<IKrellVideoFormat> format = theora.As<IKrellVideoFormat>();
    ASSERT_TRUE(format);
    // Three of these are checked against fixed values below; the whole set is kept to compare with
    // the state after the reset.
    const VideoProperties defaults = Read(format.Get());
    EXPECT_EQ(defaults.codecId, kCodecTheora);
    EXPECT_EQ(defaults.fourcc, MakeFourCC("THEO"));
    EXPECT_EQ(defaults.color, kColorYuv420);
    LONG quality = 0;
    theora->get_Quality(&quality);
    EXPECT_EQ(quality, 48);
    EXPECT_TRUE(ExtraDataOf(theora.Get()).empty());

    // Video properties, quality and extra data are all moved off their defaults first, so a reset
    // that forgets one of them fails below.
    Write(format.Get(), kXvid);
    theora->put_Quality(10);
    SAFEARRAY* headers = ByteArray({1, 2, 3});
    theora->put_ExtraData(headers);
    SafeArrayDestroy(headers);
    ASSERT_EQ(theora->SetDefaultProperties(), S_OK);
    EXPECT_EQ(Read(format.Get()), defaults);
    theora->get_Quality(&quality);
    EXPECT_EQ(quality, 48);
    EXPECT_TRUE(ExtraDataOf(theora.Get()).empty());

    // The quality range is 0 to 63, both ends included. The 0 is set last, so the final read shows
    // that the refused 64 and -1 left the stored value alone.
    EXPECT_EQ(theora->put_Quality(63), S_OK);
    EXPECT_EQ(theora->put_Quality(0), S_OK);
    EXPECT_EQ(theora->put_Quality(64), E_INVALIDARG);
    EXPECT_EQ(theora->put_Quality(-1), E_INVALIDARG);
    theora->get_Quality(&quality);
    EXPECT_EQ(quality, 0);
}

TEST(TheoraVideoFormat, CopyFromTakesEveryVideoProperty) {
    ComPtr<IKrellVideoFormat> source = CreateMedia<IKrellVideoFormat>(CLSID_KrellVideoFormat);
    Write(source.Get(), kXvid);
    ComPtr<IKrellVideoCodecFormat> theora = CreateMedia<IKrellVideoCodecFormat>(CLSID_KrellTheoraVideoFormat);
    // 20 is not the default 48, so the check below fails both if CopyFrom resets the quality and
    // if it never took the 20.
    theora->put_Quality(20);
    // The source is of the plain video class, and even its codec id and FourCC replace the Theora
    // ones, as the comparison with kXvid demands.
    ASSERT_EQ(theora->CopyFrom(source.Get()), S_OK);
    EXPECT_EQ(Read(theora.As<IKrellVideoFormat>().Get()), kXvid);
    LONG quality = 0;
    theora->get_Quality(&quality);
    EXPECT_EQ(quality, 20);  // not a video property
    EXPECT_EQ(theora->CopyFrom(nullptr), E_POINTER);
}

TEST(TheoraVideoFormat, KeepsItsOwnCopyOfTheExtraData) {
    ComPtr<IKrellVideoCodecFormat> theora = CreateMedia<IKrellVideoCodecFormat>(CLSID_KrellTheoraVideoFormat);
    const std::vector<BYTE> headers{0x00, 0x02, 0x80, 0x74, 0x00, 0x01, 0x81};
    // With lower bound 3 the seven bytes have the indices 3 to 9, so code that assumed a start at
    // 0 would go wrong.
    SAFEARRAY* given = ByteArray(headers, 3);  // any lower bound
    ASSERT_EQ(theora->put_ExtraData(given), S_OK);
    void* data = nullptr;
    SafeArrayAccessData(given, &data);
    // The caller's array is altered and then destroyed after the put; the format must still return
    // the original bytes.
    static_cast<BYTE*>(data)[0] = 0xFF;
    SafeArrayUnaccessData(given);
    SafeArrayDestroy(given);
    EXPECT_EQ(ExtraDataOf(theora.Get()), headers);

    // Every get gives a new array; changing one changes neither the format nor the next.
    SAFEARRAY* first = nullptr;
    SAFEARRAY* second = nullptr;
    ASSERT_EQ(theora->get_ExtraData(&first), S_OK);
    ASSERT_EQ(theora->get_ExtraData(&second), S_OK);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    LONG lower = -1;
    // lower begins at -1, so the 0 must come from the array: it starts at 0 although the one put
    // in started at 3.
    SafeArrayGetLBound(first, 1, &lower);
    EXPECT_EQ(lower, 0);
    SafeArrayAccessData(first, &data);
    static_cast<BYTE*>(data)[1] = 0xFF;
    SafeArrayUnaccessData(first);
    EXPECT_EQ(Bytes(second), headers);
    SafeArrayDestroy(first);
    SafeArrayDestroy(second);

    // A duplicate has its own extra data.
    ComPtr<IKrellVideoFormat> duplicate = Duplicate(theora.As<IKrellVideoFormat>().Get());
    // Null is a valid argument that clears the extra data. The duplicate made just before must
    // keep its bytes.
    ASSERT_EQ(theora->put_ExtraData(nullptr), S_OK);
    EXPECT_TRUE(ExtraDataOf(theora.Get()).empty());
    EXPECT_EQ(ExtraDataOf(duplicate.As<IKrellVideoCodecFormat>().Get()), headers);

    EXPECT_EQ(theora->get_ExtraData(nullptr), E_POINTER);
}

// Filled by position in the test below, so the order of the fields matters: the last one, setting,
// comes from a second interface.
struct AudioProperties {
    LONG tag, rate, bitRate, channels, bits, optionA, optionB, setting;
    friend bool operator==(const AudioProperties&, const AudioProperties&) = default;
};

AudioProperties Read(IKrellAudioFormat* format) {
    AudioProperties p{};
    format->get_FormatTag(&p.tag);
    format->get_SampleRate(&p.rate);
    format->get_BitRate(&p.bitRate);
    format->get_Channels(&p.channels);
    format->get_BitsPerSample(&p.bits);
    format->get_OptionA(&p.optionA);
    format->get_OptionB(&p.optionB);
    // The setting is not part of IKrellAudioFormat; it is reached by querying the same object for
    // IKrellAudioFormatEx.
    EXPECT_EQ(QueryAs<IKrellAudioFormatEx>(format)->get_Setting(&p.setting), S_OK);
    return p;
}

TEST(AudioFormat, BothClassesCopyEveryPropertyAndBoundTheSetting) {
    for (const CLSID& clsid : {CLSID_KrellAudioFormat, CLSID_KrellOfferedAudioFormat}) {
        ComPtr<IKrellAudioFormat> format = CreateMedia<IKrellAudioFormat>(clsid);
        ComPtr<IKrellAudioFormatEx> ex = format.As<IKrellAudioFormatEx>();
        ASSERT_TRUE(ex);
        const AudioProperties defaults = Read(format.Get());
        EXPECT_EQ(defaults.setting, 3);
        EXPECT_EQ(defaults.tag, WAVE_FORMAT_PCM);

        const AudioProperties mp3{WAVE_FORMAT_MPEGLAYER3, 48000, 128000, 6, 0, 1, 3, 7};
        format->put_FormatTag(mp3.tag);
        format->put_SampleRate(mp3.rate);
        format->put_BitRate(mp3.bitRate);
        format->put_Channels(mp3.channels);
        format->put_BitsPerSample(mp3.bits);
        format->put_OptionA(mp3.optionA);
        format->put_OptionB(mp3.optionB);
        ASSERT_EQ(ex->put_Setting(mp3.setting), S_OK);
        EXPECT_EQ(Read(format.Get()), mp3);

        ComPtr<IKrellMediaFormat> duplicate;
        ASSERT_EQ(format->CreateDuplicate(duplicate.ReleaseAndGetAddressOf()), S_OK);
        // One property from each of the two interfaces is changed on the original, so the
        // duplicate must be independent in both.
        format->put_SampleRate(8000);
        ex->put_Setting(0);
        ComPtr<IKrellAudioFormat> copy = duplicate.As<IKrellAudioFormat>();
        ASSERT_TRUE(copy);
        EXPECT_EQ(Read(copy.Get()), mp3);

        // 10 is the highest setting accepted. The refused 11 and -1 must leave it in place, as the
        // read at the end checks.
        EXPECT_EQ(ex->put_Setting(10), S_OK);
        EXPECT_EQ(ex->put_Setting(11), E_INVALIDARG);
        EXPECT_EQ(ex->put_Setting(-1), E_INVALIDARG);
        LONG setting = 0;
        ex->get_Setting(&setting);
        EXPECT_EQ(setting, 10);
    }
}

}  // namespace
