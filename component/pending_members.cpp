// Members whose real work arrives with opening, reading, seeking, formats and writing. Until then each answers
// as it does while no file is open, and the paths that need an open file (which cannot exist yet) return
// E_NOTIMPL. A member leaves this file when its full implementation lands.
#include "component/ogm_file.h"

HRESULT COGMFile3::ReadVideo(IUnknown** video) {
    Guard guard(componentMutex);
    *video = nullptr;
    if (Status != 1 || !videoPresent) return S_OK;
    return E_NOTIMPL;
}

HRESULT COGMFile3::ReadAudio(double, IUnknown** audio) {
    Guard guard(componentMutex);
    *audio = nullptr;
    if (Status != 1 || !audioPresent) return S_OK;
    return E_NOTIMPL;
}

HRESULT COGMFile3::ReadAudioSamples(LONG samples, IUnknown** audio) {
    Guard guard(componentMutex);
    if (!audioPresent) return S_OK;
    if (!audioDecoder) return ReportError(kErrControlNotInstalled);
    if (samples < 0) return ReportError(kErrInvalidArgument);
    *audio = nullptr;
    if (Status != 1) return S_OK;
    return E_NOTIMPL;
}

HRESULT COGMFile3::Seek(double) {
    Guard guard(componentMutex);
    if (Status != 1) return ReportError(kErrInvalidOperation);
    return E_NOTIMPL;
}

HRESULT COGMFile3::SkipVideo(double time) {
    Guard guard(componentMutex);
    if (time < 0) return ReportError(kErrInvalidOperation);
    if (Status != 1 || !videoPresent) {
        discontinuityPending = true;
        return S_OK;
    }
    return E_NOTIMPL;
}

HRESULT COGMFile3::SkipAudio(double) {
    Guard guard(componentMutex);
    if (Status != 1 || !audioPresent) return S_OK;
    return E_NOTIMPL;
}

// The value is taken when it is not greater than the count. With a reader, the track is then selected anew
// (whether or not the value was taken) and the audio repositioned at videoCurrentTime; the repositioning
// arrives with the reading code, until then the call answers E_NOTIMPL after the selection.
HRESULT COGMFile3::put_audioTrackNumber(LONG number) {
    Guard guard(componentMutex);
    if (number <= audioTracksCount) audioTrackNumber = number;
    if (!reader) return S_OK;
    SetupAudioTrack();
    return E_NOTIMPL;
}

// As put_audioTrackNumber, for the text track: selected anew, then the text state reset at videoCurrentTime
// (which arrives with the subtitle code).
HRESULT COGMFile3::put_dataTrackNumber(LONG number) {
    Guard guard(componentMutex);
    if (number <= dataTracksCount) dataTrackNumber = number;
    if (!reader) return S_OK;
    SetupTextTrack();
    return E_NOTIMPL;
}
