#include "opening_test_support.h"

#include <filesystem>

#include "../ogg_reader/synthetic_ogg.h"
#include "platform/com_runtime.h"
#include "tests/support/command_output.h"
#include "video_codec_spy.h"

void OpeningEnvironment::RegisterExtras() {
    ASSERT_EQ(RegisterVideoCodecSpy(), S_OK);
}

void OpeningEnvironment::RevokeExtras() {
    RevokeVideoCodecSpy();
}

VideoFormatValues ReadVideoFormat(IKrellVideoFormat* format) {
    VideoFormatValues v;
    format->get_FourCC(&v.fourcc);
    format->get_Width(&v.width);
    format->get_Height(&v.height);
    format->get_AspectRatioX(&v.aspectX);
    format->get_AspectRatioY(&v.aspectY);
    format->get_BitRate(&v.bitRate);
    format->get_CodecId(&v.codecId);
    format->get_ColorSpace(&v.color);
    format->get_FrameRate(&v.frameRate);
    return v;
}

AudioFormatValues ReadAudioFormat(IKrellAudioFormat* format) {
    AudioFormatValues a;
    format->get_FormatTag(&a.tag);
    format->get_SampleRate(&a.sampleRate);
    format->get_BitRate(&a.bitRate);
    format->get_Channels(&a.channels);
    format->get_BitsPerSample(&a.bits);
    format->get_OptionA(&a.optionA);
    format->get_OptionB(&a.optionB);
    return a;
}

HRESULT ProgressSink::QueryInterface(REFIID riid, void** object) {
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__IOGMFile3Events) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT ProgressSink::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                             UINT*) {
    if (member != DISPID_ProcessVideoFile || params->cArgs != 3) return DISP_E_MEMBERNOTFOUND;
    ++events_;
    if (action_) action_(params->rgvarg[1].lVal, params->rgvarg[0].piVal);
    return S_OK;
}

Advised::Advised(IOGMFile3* component, ProgressSink* sink) {
    ComPtr<IConnectionPointContainer> container =
        ComPtr<IOGMFile3>(component).As<IConnectionPointContainer>();
    EXPECT_TRUE(container);
    if (!container) return;
    EXPECT_EQ(container->FindConnectionPoint(DIID__IOGMFile3Events, point_.ReleaseAndGetAddressOf()), S_OK);
    if (point_) {
        EXPECT_EQ(point_->Advise(sink, &cookie_), S_OK);
    }
}

Advised::~Advised() {
    if (point_ && cookie_) point_->Unadvise(cookie_);
}

std::string WriteSyntheticOgm(const std::string& name, const SyntheticFile& file) {
    SyntheticOgg ogg;
    constexpr int kVideoSerial = 1, kFirstAudioSerial = 2, kFirstTextSerial = 20;
    constexpr std::int64_t kFrameUnit = 400000;  // 25 frames per second
    const SyntheticVideo& v = file.videoStream;
    if (file.video)
        ogg.Page(kVideoSerial,
                 OgmHeader("video", v.fourcc, kFrameUnit, 1, v.bits, v.width, v.height, v.bufferSize), 0);
    for (std::size_t i = 0; i < file.audio.size(); ++i) {
        const SyntheticAudio& a = file.audio[i];
        ogg.Page(
            kFirstAudioSerial + static_cast<int>(i),
            OgmHeader("audio", a.tag, 10000000, a.rate, a.bits, static_cast<std::uint16_t>(a.channels), 0),
            0);
    }
    for (int i = 0; i < file.textTracks; ++i)
        ogg.Page(kFirstTextSerial + i, OgmHeader("text", "", 10000, 1, 0, 0, 0), 0);

    if (file.video) ogg.Page(kVideoSerial, OgmComment(), 0);
    for (std::size_t i = 0; i < file.audio.size(); ++i)
        ogg.Page(kFirstAudioSerial + static_cast<int>(i), OgmComment(), 0);
    for (int i = 0; i < file.textTracks; ++i) ogg.Page(kFirstTextSerial + i, OgmComment(), 0);

    // One second of material: the frames of the video, a second of samples per audio track, one subtitle
    // per text track. A video page's granule numbers its frame from 0, as ogmmerge writes it.
    if (file.video)
        for (int f = 0; f < v.frames; ++f) ogg.Page(kVideoSerial, OgmData(true, 50), f, f + 1 == v.frames);
    for (std::size_t i = 0; i < file.audio.size(); ++i)
        ogg.Page(kFirstAudioSerial + static_cast<int>(i), OgmData(true, 400), file.audio[i].rate, true);
    for (int i = 0; i < file.textTracks; ++i)
        ogg.Page(kFirstTextSerial + i, OgmData(true, 8, 2, 'a'), 500, true);
    return ogg.Write(name);
}

std::vector<ProbeStream> ProbeStreams(const std::string& path) {
    std::vector<ProbeStream> streams;
    for (const std::string& line :
         CommandOutputLines("ffprobe -v quiet -show_streams -of flat=s=_ '" + path + "'")) {
        // streams_stream_<index>_<key>=<value>, values of strings in quotes.
        constexpr std::string_view prefix = "streams_stream_";
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        const std::size_t indexEnd = line.find('_', prefix.size());
        const std::size_t equals = line.find('=');
        if (indexEnd == std::string::npos || equals == std::string::npos || equals < indexEnd) continue;
        const std::size_t index = std::stoul(line.substr(prefix.size(), indexEnd - prefix.size()));
        if (streams.size() <= index) streams.resize(index + 1);
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        streams[index][line.substr(indexEnd + 1, equals - indexEnd - 1)] = value;
    }
    return streams;
}

std::vector<unsigned char> FfmpegFirstPictureBgr(const std::string& path) {
    const std::string out =
        CommandOutput("ffmpeg -v quiet -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt bgr24 -");
    return {out.begin(), out.end()};
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new OpeningEnvironment);
    return RUN_ALL_TESTS();
}
