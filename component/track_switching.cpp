// Switching tracks during playback: the track-number setters select the new audio or text track and bring it
// to the video's position.
#include "component/ogm_file.h"

// The value is taken when it is not greater than the count (a number equal to the count, or negative, is
// taken). With a file open, the track is selected anew whether or not it was, and the audio read position
// moves to videoCurrentTime.
HRESULT COGMFile3::put_audioTrackNumber(LONG number) {
    Guard guard(componentMutex);
    if (number <= audioTracksCount) audioTrackNumber = number;
    if (!session.Reader()) return S_OK;
    SetupAudioTrack();
    session.RepositionAudio(session.VideoCurrentTime());
    return S_OK;
}

// As put_audioTrackNumber, for the text track: selected anew, then the subtitle state restarts at
// videoCurrentTime.
HRESULT COGMFile3::put_dataTrackNumber(LONG number) {
    Guard guard(componentMutex);
    if (number <= dataTracksCount) dataTrackNumber = number;
    if (!session.Reader()) return S_OK;
    SetupTextTrack();
    session.RepositionText();
    return S_OK;
}
