#include "tools/ogmfile/stream_info.h"

#include "media_objects/media_format.h"
#include "tools/ogmfile/component_host.h"

VideoTrackInfo ReadVideoTrackInfo(IOGMFile3* component) {
    VideoTrackInfo info;
    component->get_videoDuration(&info.durationMs);
    ComPtr<IUnknown> copy;
    Check(component->get_videoFormat(copy.ReleaseAndGetAddressOf()), "videoFormat");
    if (ComPtr<IKrellVideoFormat> format = copy.As<IKrellVideoFormat>()) {
        format->get_FourCC(&info.fourcc);
        format->get_Width(&info.width);
        format->get_Height(&info.height);
        format->get_FrameRate(&info.frameRate);
        format->get_AspectRatioX(&info.aspectX);
        format->get_AspectRatioY(&info.aspectY);
        format->get_BitRate(&info.bitRate);
    }
    return info;
}

AudioTrackInfo ReadAudioTrackInfo(IOGMFile3* component) {
    AudioTrackInfo info;
    component->get_audioDuration(&info.durationMs);
    ComPtr<IUnknown> copy;
    Check(component->get_audioFormat(copy.ReleaseAndGetAddressOf()), "audioFormat");
    if (ComPtr<IKrellAudioFormat> format = copy.As<IKrellAudioFormat>()) {
        format->get_FormatTag(&info.formatTag);
        format->get_Channels(&info.channels);
        format->get_SampleRate(&info.sampleRate);
        format->get_BitsPerSample(&info.bitsPerSample);
        format->get_BitRate(&info.bitRate);
    }
    return info;
}

FileInfo ReadFileInfo(IOGMFile3* component) {
    FileInfo file;
    LONG videoTracks = 0, audioTracks = 0;
    component->get_videoTracksCount(&videoTracks);
    component->get_audioTracksCount(&audioTracks);
    component->get_dataTracksCount(&file.textTracks);
    file.hasVideo = videoTracks > 0;
    if (file.hasVideo) file.video = ReadVideoTrackInfo(component);
    for (LONG track = 0; track < audioTracks; ++track) {
        Check(component->put_audioTrackNumber(track), "audioTrackNumber");
        file.audioTracks.push_back(ReadAudioTrackInfo(component));
    }
    if (audioTracks > 1) Check(component->put_audioTrackNumber(0), "audioTrackNumber");
    return file;
}

std::string FourCCText(DWORD fourcc) {
    if (fourcc == 0) return "";
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text;
}
