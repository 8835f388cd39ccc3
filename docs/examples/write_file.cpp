// Writes a new Ogg file: two seconds of 160x120 grey pictures at 25 frames/s (Theora) and of silence
// (Vorbis), given uncompressed, encoded by the component; then opens the result and prints its durations.
//   write_file OUT.ogv
#include <media_objects/class_ids.h>
#include <media_objects/color_space.h>
#include <media_objects/media_data.h>
#include <media_objects/media_format.h>
#include <platform/win_media_types.h>

#include <cstring>
#include <vector>

#include "example_support.h"

// Width and height are even, so the halved chroma planes in GreyFrame come out at exactly 80x60.
constexpr LONG kWidth = 160, kHeight = 120, kRate = 44100;
// The length of one picture: it gives both the frame rate (1000 / 40 = 25) and the spacing of the
// time stamps, so the two cannot drift apart when it is changed.
constexpr double kFrameMs = 40.0;

// The first format the component offers for writing, set up and handed back to it.
static int SetFormats(IOGMFile3* file) {
    // Used for both offers: the second request releases the video format held here, while `video`
    // keeps its own reference to it.
    ComPtr<IUnknown> offered;
    if (HRESULT hr = file->get_availableVideoFormat(0, offered.ReleaseAndGetAddressOf()); FAILED(hr))
        return Fail("availableVideoFormat", hr);
    ComPtr<IKrellVideoFormat> video = QueryAs<IKrellVideoFormat>(offered.Get());
    if (!video) return Fail("availableVideoFormat", E_NOINTERFACE);
    // The chain stops at the first setter that fails, and the message then reports E_INVALIDARG
    // whichever one it was.
    if (FAILED(video->put_Width(kWidth)) || FAILED(video->put_Height(kHeight)) ||
        FAILED(video->put_FrameRate(1000.0 / kFrameMs)) || FAILED(video->put_ColorSpace(kColorYuv420)) ||
        FAILED(video->put_AspectRatioX(1)) || FAILED(video->put_AspectRatioY(1)))
        return Fail("setting up the video format", E_INVALIDARG);
    if (HRESULT hr = file->put_videoFormat(video.Get()); FAILED(hr)) return Fail("videoFormat", hr);

    if (HRESULT hr = file->get_availableAudioFormat(0, offered.ReleaseAndGetAddressOf()); FAILED(hr))
        return Fail("availableAudioFormat", hr);
    ComPtr<IKrellAudioFormat> audio = QueryAs<IKrellAudioFormat>(offered.Get());
    if (!audio) return Fail("availableAudioFormat", E_NOINTERFACE);
    // These values have to agree with the WAVEFORMATEX that Silence puts in front of its samples:
    // 16-bit stereo PCM at kRate.
    if (FAILED(audio->put_FormatTag(WAVE_FORMAT_PCM)) || FAILED(audio->put_SampleRate(kRate)) ||
        FAILED(audio->put_Channels(2)) || FAILED(audio->put_BitsPerSample(16)))
        return Fail("setting up the audio format", E_INVALIDARG);
    if (HRESULT hr = file->put_audioFormat(audio.Get()); FAILED(hr)) return Fail("audioFormat", hr);
    return 0;
}

// One grey I420 picture as a frame of the media library.
static ComPtr<IKrellUncompressedVideoFrame> GreyFrame(double timeMs) {
    ComPtr<IKrellUncompressedVideoFrame> frame;
    if (FAILED(CoCreateInstance(CLSID_KrellUncompressedVideoFrame, nullptr, CLSCTX_INPROC_SERVER,
                                IidOf<IKrellUncompressedVideoFrame>(), frame.ReleaseAndGetVoidAddressOf())))
        return nullptr;
    // Colour space and size come before the buffer is allocated, because the plane layout filled
    // in below depends on them.
    if (FAILED(frame->put_ColorSpace(kColorYuv420)) || FAILED(frame->put_Width(kWidth)) ||
        FAILED(frame->put_Height(kHeight)) || FAILED(frame->SetDefaultProperties()) ||
        FAILED(frame->AllocateBuffer(-1)))
        return nullptr;
    for (LONG plane = 0; plane < 3; ++plane) {
        BYTE* rows = nullptr;
        LONG stride = 0;
        if (FAILED(frame->get_Plane(plane, &rows)) || FAILED(frame->get_Stride(plane, &stride)) || !rows)
            return nullptr;
        // Plane 0 is the full-size luma; the two chroma planes are halved both ways, so 160x120
        // becomes 80x60.
        const LONG height = plane == 0 ? kHeight : kHeight / 2;
        const LONG width = plane == 0 ? kWidth : kWidth / 2;
        // Rows are stepped by the stride, which can be larger than the width, and only the visible
        // bytes are set. 128 is mid grey in the luma plane and no colour in the chroma planes.
        for (LONG y = 0; y < height; ++y) std::memset(rows + y * stride, 128, width);
    }
    if (FAILED(frame->put_TimeStamp(timeMs)) || FAILED(frame->put_Duration(kFrameMs))) return nullptr;
    return frame;
}

// 100 ms of stereo silence: a WAVEFORMATEX header followed by the 16-bit samples.
static ComPtr<IKrellAudioData> Silence(double timeMs) {
    ComPtr<IKrellAudioData> buffer;
    if (FAILED(CoCreateInstance(CLSID_KrellAudioData, nullptr, CLSCTX_INPROC_SERVER, IidOf<IKrellAudioData>(),
                                buffer.ReleaseAndGetVoidAddressOf())))
        return nullptr;
    // One stereo sample takes 2 channels * 2 bytes = 4 bytes, which is the block alignment, and
    // 44100 * 4 = 176400 is the bytes per second.
    const WAVEFORMATEX header{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
    // A tenth of a second is 44100 / 10 = 4410 stereo samples, or 17640 bytes. The rate divides by
    // 10 without remainder, so no samples are lost to rounding.
    const LONG sampleBytes = kRate / 10 * 4;
    if (FAILED(buffer->AllocateBuffer(static_cast<LONG>(sizeof header) + sampleBytes))) return nullptr;
    BYTE* bytes = nullptr;
    if (FAILED(buffer->get_Buffer(&bytes)) || !bytes) return nullptr;
    std::memcpy(bytes, &header, sizeof header);
    // Zero is the resting level of signed 16-bit samples, so cleared bytes are silence.
    std::memset(bytes + sizeof header, 0, static_cast<std::size_t>(sampleBytes));
    if (FAILED(buffer->put_TimeStamp(timeMs)) || FAILED(buffer->put_Duration(100.0))) return nullptr;
    return buffer;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_file OUT.ogv\n");
        return 2;
    }
    // Declared before `file` so that it is destroyed after it: the component is released before
    // its classes are revoked.
    LinkedModules modules;
    if (FAILED(modules.Result())) return Fail("registering the linked modules", modules.Result());
    ComPtr<IOGMFile3> file = NewComponent();
    if (!file) return 1;
    // The kind of file is set while nothing is open: one video and one audio stream.
    if (HRESULT hr = file->put_videoTracksCount(1); FAILED(hr)) return Fail("videoTracksCount", hr);
    if (HRESULT hr = file->put_audioTracksCount(1); FAILED(hr)) return Fail("audioTracksCount", hr);
    // The formats are set before CreateVideoFile. SetFormats has already printed its failure, so
    // only the exit status is left to give.
    if (SetFormats(file.Get()) != 0) return 1;
    BStr name = BStr::FromFileName(argv[1]);
    if (HRESULT hr = file->CreateVideoFile(name.Get()); FAILED(hr)) return Fail("CreateVideoFile", hr);
    // 50 pictures of 40 ms make the two seconds: the last one starts at 1960 ms and ends at 2000
    // ms.
    for (int i = 0; i < 50; ++i) {
        ComPtr<IKrellUncompressedVideoFrame> frame = GreyFrame(i * kFrameMs);
        if (!frame) return Fail("making a frame", E_OUTOFMEMORY);
        if (HRESULT hr = file->WriteVideo(frame.Get()); FAILED(hr)) return Fail("WriteVideo", hr);
    }
    // 20 buffers of 100 ms cover the same 2000 ms; their time stamps start again from 0 although
    // all the pictures have been written by now.
    for (int i = 0; i < 20; ++i) {
        ComPtr<IKrellAudioData> audio = Silence(i * 100.0);
        if (!audio) return Fail("making an audio buffer", E_OUTOFMEMORY);
        if (HRESULT hr = file->WriteAudio(audio.Get()); FAILED(hr)) return Fail("WriteAudio", hr);
    }
    // CloseFile drains the encoders and writes the last pages; the file is complete only after it.
    if (HRESULT hr = file->CloseFile(); FAILED(hr)) return Fail("CloseFile", hr);

    // The same object goes from writing to reading, so the durations printed come from the
    // finished file and not from the loops above.
    if (HRESULT hr = file->OpenFile(name.Get()); FAILED(hr)) return Fail("OpenFile", hr);
    double videoMs = 0.0, audioMs = 0.0;
    if (HRESULT hr = file->get_videoDuration(&videoMs); FAILED(hr)) return Fail("videoDuration", hr);
    if (HRESULT hr = file->get_audioDuration(&audioMs); FAILED(hr)) return Fail("audioDuration", hr);
    std::printf("wrote %s: video %.0f ms, audio %.0f ms\n", argv[1], videoMs, audioMs);
    // A failure of this last close shows only in the exit status, without a message.
    return FAILED(file->CloseFile()) ? 1 : 0;
}
