/*
 * Collects what an open component reports about its tracks into plain structs. ReadFileInfo drives
 * the other readers: it asks for the track counts, then reads format, duration and labels track by
 * track. Audio formats are read from whichever track is selected, so the selection must be set
 * before each read, while labels are asked for by track number. The selection is state of the
 * component itself, which callers share.
 */
#include "tools/ogmfile/stream_info.h"

#include "component/ogm_file_extension.h"
#include "media_objects/media_format.h"
#include "platform/bstr.h"
#include "tools/ogmfile/component_host.h"

VideoTrackInfo ReadVideoTrackInfo(IOGMFile3* component) {
    VideoTrackInfo info;
    component->get_videoDuration(&info.durationMs);
    ComPtr<IUnknown> copy;
    Check(component->get_videoFormat(copy.ReleaseAndGetAddressOf()), "videoFormat");
    // A format object without this interface leaves the fields at their zero defaults, which
    // callers such as TileHeight test for.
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

// Labels are optional, so a missing interface or a failed count gives empty labels rather than an
// error, and an unreadable entry is skipped.
TrackLabels ReadTrackLabels(IOGMFile3* component, LONG kind, LONG track) {
    TrackLabels labels;
    ComPtr<IKrellOGMFileExtension> extension = QueryAs<IKrellOGMFileExtension>(component);
    LONG count = 0;
    if (!extension || FAILED(extension->GetTrackCommentCount(kind, track, &count))) return labels;
    for (LONG i = 0; i < count; ++i) {
        BStr entry;
        if (FAILED(extension->GetTrackComment(kind, track, i, entry.ReleaseAndGetAddressOf()))) continue;
        const std::string text = entry.Utf8();
        // Only the first '=' separates name from value: "title=a=b" gives the name "TITLE" and the
        // value "a=b". An entry without '=' is ignored.
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos) continue;
        std::string name = text.substr(0, equals);
        for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        // The first entry of each name counts, as players show it.
        if (name == "LANGUAGE" && !labels.language) labels.language = text.substr(equals + 1);
        if (name == "TITLE" && !labels.title) labels.title = text.substr(equals + 1);
    }
    return labels;
}

FileInfo ReadFileInfo(IOGMFile3* component) {
    FileInfo file;
    LONG videoTracks = 0, audioTracks = 0;
    component->get_videoTracksCount(&videoTracks);
    component->get_audioTracksCount(&audioTracks);
    component->get_dataTracksCount(&file.textTracks);
    file.hasVideo = videoTracks > 0;
    if (file.hasVideo) {
        file.video = ReadVideoTrackInfo(component);
        file.video.labels = ReadTrackLabels(component, KrellTrackVideo, 0);
    }
    for (LONG track = 0; track < audioTracks; ++track) {
        // ReadAudioTrackInfo has no track parameter, so the track must be selected first;
        // otherwise the entry would describe another track.
        Check(component->put_audioTrackNumber(track), "audioTrackNumber");
        file.audioTracks.push_back(ReadAudioTrackInfo(component));
        file.audioTracks.back().labels = ReadTrackLabels(component, KrellTrackAudio, track);
    }
    for (LONG track = 0; track < file.textTracks; ++track)
        file.textTrackLabels.push_back(ReadTrackLabels(component, KrellTrackText, track));
    // With a single track the loop has selected nothing but track 0, so there is nothing to put
    // back.
    if (audioTracks > 1) Check(component->put_audioTrackNumber(0), "audioTrackNumber");
    return file;
}

std::string FourCCText(DWORD fourcc) {
    if (fourcc == 0) return "";
    std::string text;
    for (int i = 0; i < 4; ++i) {
        // The lowest byte is the first character: 0x4F454854 yields 54, 48, 45, 4F, which is
        // "THEO".
        const char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text;
}
