// Opening a file for reading: the read session opens and scans it, and what it found is published as formats,
// tracks and durations. Also the track selections that the track-number properties repeat, and the reading
// half of closing.
#include <string>

#include "component/ogm_file.h"
#include "ogg_reader/ogm.h"
#include "platform/bstr.h"

namespace {

// Catalogue durations are 100-ns units; the component publishes whole milliseconds.
double WholeMilliseconds(std::uint64_t units) {
    return static_cast<double>(units / OgmMediaInfo::kTimeScale);
}

}  // namespace

HRESULT COGMFile3::OpenFile(BSTR fileName) {
    Guard guard(componentMutex);
    // A progress sink calling back into OpenFile would reset the catalogue and replace the reader that the
    // scan under it is still filling.
    if (session.Opening()) return ReportError(kErrInvalidOperation);
    CloseFile();
    if (Status != 0) return ReportError(kErrInvalidOperation);
    // The times of a file written before are not this file's read positions.
    timesOfWriting = false;

    if (HRESULT hr = session.Open(FileNameFromBstr(fileName), indexCacheEnabled, this); FAILED(hr)) return hr;
    const COgm& reader = *session.Reader();
    // Durations of a kind of stream the new file lacks would otherwise stay those of the previous file.
    audioDuration = 0.0;
    videoDuration = 0.0;

    audioPresent = VARIANT_FALSE;
    audioTracksCount = static_cast<LONG>(reader.GetAudioTrackCount());
    audioTrackNumber = 0;
    SetupAudioTrack();

    videoPresent = VARIANT_FALSE;
    bool video = false;
    if (HRESULT hr = session.OpenVideo(videoFormat, openUndecodableVideo, &video); FAILED(hr)) return hr;
    if (video) {
        videoPresent = VARIANT_TRUE;
        videoDuration = WholeMilliseconds(session.MediaInfo().GetDuration());
    }

    dataTracksCount = static_cast<LONG>(reader.GetTextTrackCount());
    dataTrackNumber = 0;
    SetupTextTrack();

    Status = 1;
    return S_OK;
}

void COGMFile3::SetupAudioTrack() {
    // A number outside the table (the setter takes one equal to the count, or negative) reads as zeros.
    const auto n = static_cast<std::uint32_t>(audioTrackNumber);
    if (!session.SelectAudioTrack(n)) return;
    const OgmMediaInfo& info = session.MediaInfo();
    audioFormat->put_FormatTag(static_cast<LONG>(info.GetAudioFormatTag(n)));
    audioFormat->put_SampleRate(static_cast<LONG>(info.GetAudioSampleRate(n)));
    audioFormat->put_BitRate(static_cast<LONG>(info.GetAudioBitrate(n)));
    audioFormat->put_Channels(info.GetAudioChannels(n));
    audioFormat->put_BitsPerSample(session.AudioBitsPerSample());
    audioFormat->put_OptionA(1);
    audioFormat->put_OptionB(3);
    // Set whatever the decoder's restart and the reader's selection gave: a track whose format the wave
    // format builder does not know stays announced, while the reader keeps its earlier current track.
    audioPresent = VARIANT_TRUE;
    audioDuration = WholeMilliseconds(info.GetAudioDuration(n));
}

void COGMFile3::SetupTextTrack() {
    session.SelectTextTrack(dataTrackNumber);
}

void COGMFile3::CloseReading() {
    textCues.clear();
    storedAudioReaders.clear();
    session.Close();
    audioTrackNumber = 0;
}
