// The properties whose value is state the object keeps: the open state, the seek mode, the compressed-unit
// switches, the read positions and durations, the track counts and numbers, the transform filter.
#include "component/ogm_file.h"

HRESULT COGMFile3::get_Status(LONG* status) {
    if (!status) return E_POINTER;
    Guard guard(componentMutex);
    *status = Status;
    return S_OK;
}

HRESULT COGMFile3::get_SeekEnabled(VARIANT_BOOL* enabled) {
    if (!enabled) return E_POINTER;
    Guard guard(componentMutex);
    *enabled = Status == 2 ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

HRESULT COGMFile3::get_SeekMode(LONG* mode) {
    if (!mode) return E_POINTER;
    Guard guard(componentMutex);
    *mode = SeekMode;
    return S_OK;
}

// Stored for the host only; no seek looks at it.
HRESULT COGMFile3::put_SeekMode(LONG mode) {
    Guard guard(componentMutex);
    SeekMode = (mode == 1 || mode == 2) ? mode : 0;
    return S_OK;
}

HRESULT COGMFile3::get_CompressedVideo(VARIANT_BOOL* compressed) {
    if (!compressed) return E_POINTER;
    Guard guard(componentMutex);
    *compressed = CompressedVideo;
    return S_OK;
}

// Stored as given: a host that puts 1 reads 1 back.
HRESULT COGMFile3::put_CompressedVideo(VARIANT_BOOL compressed) {
    Guard guard(componentMutex);
    CompressedVideo = compressed;
    return S_OK;
}

HRESULT COGMFile3::get_CompressedAudio(VARIANT_BOOL* compressed) {
    if (!compressed) return E_POINTER;
    Guard guard(componentMutex);
    *compressed = CompressedAudio;
    return S_OK;
}

HRESULT COGMFile3::put_CompressedAudio(VARIANT_BOOL compressed) {
    Guard guard(componentMutex);
    CompressedAudio = compressed;
    return S_OK;
}

HRESULT COGMFile3::get_videoCurrentTime(double* time) {
    if (!time) return E_POINTER;
    Guard guard(componentMutex);
    *time = timesOfWriting ? writtenVideoTime : session.VideoCurrentTime();
    return S_OK;
}

HRESULT COGMFile3::get_audioCurrentTime(double* time) {
    if (!time) return E_POINTER;
    Guard guard(componentMutex);
    *time = timesOfWriting ? writtenAudioTime : session.AudioCurrentTime();
    return S_OK;
}

HRESULT COGMFile3::get_videoDuration(double* duration) {
    if (!duration) return E_POINTER;
    Guard guard(componentMutex);
    *duration = videoDuration;
    return S_OK;
}

HRESULT COGMFile3::get_audioDuration(double* duration) {
    if (!duration) return E_POINTER;
    Guard guard(componentMutex);
    *duration = audioDuration;
    return S_OK;
}

HRESULT COGMFile3::get_videoTracksCount(LONG* count) {
    if (!count) return E_POINTER;
    Guard guard(componentMutex);
    *count = videoPresent ? 1 : 0;
    return S_OK;
}

// While closed, says whether CreateVideoFile will write a video stream.
HRESULT COGMFile3::put_videoTracksCount(LONG count) {
    Guard guard(componentMutex);
    if (Status == 0) videoPresent = count >= 1 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT COGMFile3::get_audioTracksCount(LONG* count) {
    if (!count) return E_POINTER;
    Guard guard(componentMutex);
    *count = audioPresent ? audioTracksCount : 0;
    return S_OK;
}

// While closed, says whether CreateVideoFile will write an audio stream: only 0 and 1 are taken (negative
// values compare as large unsigned ones), and the flag always follows the count now held.
HRESULT COGMFile3::put_audioTracksCount(LONG count) {
    Guard guard(componentMutex);
    if (Status != 0) return S_OK;
    if (static_cast<ULONG>(count) <= 1) audioTracksCount = count;
    audioPresent = audioTracksCount >= 1 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT COGMFile3::get_dataTracksCount(LONG* count) {
    if (!count) return E_POINTER;
    Guard guard(componentMutex);
    *count = (session.Reader() && session.MediaInfo().GetTextTrackCount() > 0) ? dataTracksCount : 0;
    return S_OK;
}

HRESULT COGMFile3::get_audioTrackNumber(LONG* number) {
    if (!number) return E_POINTER;
    Guard guard(componentMutex);
    *number = audioTrackNumber;
    return S_OK;
}

HRESULT COGMFile3::get_dataTrackNumber(LONG* number) {
    if (!number) return E_POINTER;
    Guard guard(componentMutex);
    *number = dataTrackNumber;
    return S_OK;
}

HRESULT COGMFile3::get_VideoFrameTrasformFilter(IUnknown** filter) {
    Guard guard(componentMutex);
    if (!filter) return ReportError(kErrInvalidArgument);
    *filter = ComPtr<IUnknown>(transformFilter).Detach();
    return S_OK;
}
