// The reading members: each takes the component mutex and hands the call to the read session.
#include "component/ogm_file.h"

// All six members follow one pattern: a null out-pointer is refused before the lock, as that test
// looks only at the caller's argument, and the guard then lasts until the session call has
// returned.
HRESULT COGMFile3::ReadVideo(IUnknown** video) {
    if (!video) return E_POINTER;
    Guard guard(componentMutex);
    return session.ReadVideo(video);
}

HRESULT COGMFile3::ReadAudio(double duration, IUnknown** audio) {
    if (!audio) return E_POINTER;
    Guard guard(componentMutex);
    return session.ReadAudio(duration, audio);
}

HRESULT COGMFile3::ReadAudioSamples(LONG samples, IUnknown** audio) {
    if (!audio) return E_POINTER;
    Guard guard(componentMutex);
    return session.ReadAudioSamples(samples, audio);
}

HRESULT COGMFile3::Seek(double time) {
    // With no out-pointer to check, whatever time the caller gives goes unchanged to the session.
    Guard guard(componentMutex);
    return session.Seek(time);
}

HRESULT COGMFile3::SkipVideo(double time) {
    Guard guard(componentMutex);
    return session.SkipVideo(time);
}

HRESULT COGMFile3::SkipAudio(double time) {
    Guard guard(componentMutex);
    return session.SkipAudio(time);
}
