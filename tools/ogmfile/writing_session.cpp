/*
 * Drives one component through writing a file: the constructor sets track counts and formats and
 * then creates the file, WriteVideo and WriteAudio pass on the units, and Close finishes it. open_
 * records whether a file is still pending. It is set once creation succeeds and cleared once
 * finishing succeeds, and the destructor abandons the file if it is still set.
 */
#include "tools/ogmfile/writing_session.h"

#include "media_objects/color_space.h"
#include "media_objects/media_format.h"
#include "platform/bstr.h"
#include "platform/win_media_types.h"
#include "tools/ogmfile/interrupt_flag.h"
#include "tools/ogmfile/tool_error.h"
#include "tools/ogmfile/written_file.h"

namespace {

void SetVideoFormat(IOGMFile3* component, const VideoStreamSettings& video) {
    ComPtr<IUnknown> offered;
    component->get_availableVideoFormat(0, offered.ReleaseAndGetAddressOf());
    ComPtr<IKrellVideoFormat> format = offered.As<IKrellVideoFormat>();
    if (!format) throw ToolError("the component offers no video format for writing");
    format->put_Width(video.width);
    format->put_Height(video.height);
    format->put_FrameRate(video.frameRate);
    format->put_ColorSpace(kColorYuv420);
    // Without a given aspect the picture's own size is used, so 640x480 gives 640:480, square
    // pixels.
    format->put_AspectRatioX(video.aspectX > 0 ? video.aspectX : video.width);
    format->put_AspectRatioY(video.aspectY > 0 ? video.aspectY : video.height);
    // Quality sits on a separate interface; a format that lacks it is still used, with the setting
    // left out.
    if (ComPtr<IKrellVideoCodecFormat> codec = format.As<IKrellVideoCodecFormat>())
        codec->put_Quality(video.quality);
    Check(component->put_videoFormat(format.Get()), "videoFormat");
}

void SetAudioFormat(IOGMFile3* component, const AudioStreamSettings& audio) {
    ComPtr<IUnknown> offered;
    component->get_availableAudioFormat(0, offered.ReleaseAndGetAddressOf());
    ComPtr<IKrellAudioFormat> format = offered.As<IKrellAudioFormat>();
    if (!format) throw ToolError("the component offers no audio format for writing");
    format->put_FormatTag(WAVE_FORMAT_PCM);
    format->put_SampleRate(audio.format.sampleRate);
    format->put_Channels(audio.format.channels);
    // Fixed at 16, as the sound is converted to 16-bit PCM before it gets here.
    format->put_BitsPerSample(16);
    if (ComPtr<IKrellAudioFormatEx> ex = format.As<IKrellAudioFormatEx>()) ex->put_Setting(audio.quality);
    Check(component->put_audioFormat(format.Get()), "audioFormat");
}

}  // namespace

WritingSession::WritingSession(const ComponentHost& host, const std::string& path,
                               const std::optional<VideoStreamSettings>& video,
                               const std::optional<AudioStreamSettings>& audio)
    : path_(path), component_(host.CreateComponent()) {
    Check(component_->put_videoTracksCount(video ? 1 : 0), "videoTracksCount");
    Check(component_->put_audioTracksCount(audio ? 1 : 0), "audioTracksCount");
    if (video) SetVideoFormat(component_.Get(), *video);
    if (audio) SetAudioFormat(component_.Get(), *audio);
    BStr name = BStr::FromFileName(path);
    Check(component_->CreateVideoFile(name.Get()), path);
    open_ = true;
}

WritingSession::~WritingSession() {
    if (open_) AbandonWrittenFile(component_.Get());
}

void WritingSession::WriteVideo(IUnknown* frame) {
    // Checked before each unit, so a signal ends a long job between two units and the exception
    // leaves the file to the destructor.
    ThrowIfInterrupted(path_);
    Check(component_->WriteVideo(frame), path_ + ": WriteVideo");
}

void WritingSession::WriteAudio(IUnknown* audio) {
    ThrowIfInterrupted(path_);
    Check(component_->WriteAudio(audio), path_ + ": WriteAudio");
}

void WritingSession::Close() {
    FinishWrittenFile(component_.Get(), path_);
    // Not reached when FinishWrittenFile throws, so the destructor still abandons the file.
    open_ = false;
}
