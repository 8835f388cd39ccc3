// Reads a file the way a player or an editor does: its durations, every picture to the end of the video,
// the audio in 100 ms steps to the end of the track, then a seek and the picture and audio found there.
//   read_and_seek FILE
#include <media_objects/media_data.h>

#include "example_support.h"

// Counts the pictures ReadVideo gives until it answers S_OK with no frame (the end of the video).
static int CountPictures(IOGMFile3* file, long* count) {
    *count = 0;
    for (;;) {
        ComPtr<IUnknown> frame;
        if (HRESULT hr = file->ReadVideo(frame.ReleaseAndGetAddressOf()); FAILED(hr))
            return Fail("ReadVideo", hr);
        if (!frame) return 0;
        ++*count;
    }
}

// Reads the audio in 100 ms steps until ReadAudio gives no buffer (the end of the track) and adds up the
// delivered durations.
static int MeasureAudio(IOGMFile3* file, double* total) {
    *total = 0.0;
    for (;;) {
        ComPtr<IUnknown> audio;
        if (HRESULT hr = file->ReadAudio(100.0, audio.ReleaseAndGetAddressOf()); FAILED(hr))
            return Fail("ReadAudio", hr);
        ComPtr<IKrellMediaData> buffer = QueryAs<IKrellMediaData>(audio.Get());
        if (!buffer) return 0;
        double duration = 0.0;
        if (HRESULT hr = buffer->get_Duration(&duration); FAILED(hr)) return Fail("get_Duration", hr);
        *total += duration;
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_and_seek FILE\n");
        return 2;
    }
    LinkedModules modules;
    if (FAILED(modules.Result())) return Fail("registering the linked modules", modules.Result());
    ComPtr<IOGMFile3> file = NewComponent();
    if (!file) return 1;
    BStr name = BStr::FromFileName(argv[1]);
    if (HRESULT hr = file->OpenFile(name.Get()); FAILED(hr)) return Fail("OpenFile", hr);

    double videoMs = 0.0, audioMs = 0.0;
    LONG audioTracks = 0;
    if (HRESULT hr = file->get_videoDuration(&videoMs); FAILED(hr)) return Fail("videoDuration", hr);
    if (HRESULT hr = file->get_audioDuration(&audioMs); FAILED(hr)) return Fail("audioDuration", hr);
    if (HRESULT hr = file->get_audioTracksCount(&audioTracks); FAILED(hr))
        return Fail("audioTracksCount", hr);
    std::printf("video %.0f ms, audio %.0f ms in %d track(s)\n", videoMs, audioMs, audioTracks);

    long pictures = 0;
    if (CountPictures(file.Get(), &pictures) != 0) return 1;
    double delivered = 0.0;
    if (MeasureAudio(file.Get(), &delivered) != 0) return 1;
    std::printf("read %ld pictures and %.0f ms of audio\n", pictures, delivered);

    // A seek moves video, audio and text together; the next picture is the one shown at that time.
    const double target = videoMs / 2.0;
    if (HRESULT hr = file->Seek(target); FAILED(hr)) return Fail("Seek", hr);
    ComPtr<IUnknown> frame;
    if (HRESULT hr = file->ReadVideo(frame.ReleaseAndGetAddressOf()); FAILED(hr))
        return Fail("ReadVideo", hr);
    if (ComPtr<IKrellMediaData> picture = QueryAs<IKrellMediaData>(frame.Get())) {
        double time = 0.0;
        VARIANT_BOOL discontinuity = VARIANT_FALSE;
        if (HRESULT hr = picture->get_TimeStamp(&time); FAILED(hr)) return Fail("get_TimeStamp", hr);
        if (HRESULT hr = picture->get_IsDiscontinuity(&discontinuity); FAILED(hr))
            return Fail("get_IsDiscontinuity", hr);
        std::printf("after a seek to %.0f ms: picture at %.0f ms%s\n", target, time,
                    discontinuity ? ", marked as a discontinuity" : "");
    }
    if (HRESULT hr = file->CloseFile(); FAILED(hr)) return Fail("CloseFile", hr);
    return 0;
}
