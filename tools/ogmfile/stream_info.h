// What an open component says about the file's tracks, read through the interface's properties and format
// copies.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "component/ogm_file_interface.h"
#include "platform/com_ptr.h"

// A track's LANGUAGE= and TITLE= from its comment header (through IKrellOGMFileExtension); none when absent.
struct TrackLabels {
    std::optional<std::string> language;
    std::optional<std::string> title;
};

struct VideoTrackInfo {
    DWORD fourcc = 0;
    LONG width = 0, height = 0, aspectX = 0, aspectY = 0, bitRate = 0;
    double frameRate = 0.0;
    double durationMs = 0.0;
    TrackLabels labels;
};

struct AudioTrackInfo {
    LONG formatTag = 0, channels = 0, sampleRate = 0, bitsPerSample = 0, bitRate = 0;
    double durationMs = 0.0;
    TrackLabels labels;
};

struct FileInfo {
    bool hasVideo = false;
    VideoTrackInfo video;
    std::vector<AudioTrackInfo> audioTracks;
    LONG textTracks = 0;
    std::vector<TrackLabels> textTrackLabels;  // one per text track
};

// Every audio track is selected in turn to read its format; track 0 is selected again at the end.
FileInfo ReadFileInfo(IOGMFile3* component);
// LANGUAGE= and TITLE= of track `track` of `kind` (KrellTrackKind); nothing when the component offers no
// extension interface or the track has no such entries.
TrackLabels ReadTrackLabels(IOGMFile3* component, LONG kind, LONG track);
// The current audio track only.
AudioTrackInfo ReadAudioTrackInfo(IOGMFile3* component);
VideoTrackInfo ReadVideoTrackInfo(IOGMFile3* component);

// The four characters of a FOURCC; "" for 0 (uncompressed RGB). Bytes outside printable ASCII are written as
// '?'.
std::string FourCCText(DWORD fourcc);
// "THEO" for the video FOURCC the component gives Theora streams.
inline constexpr DWORD kTheoraFourCC = 'T' | 'H' << 8 | 'E' << 16 | 'O' << 24;
inline constexpr LONG kVorbisFormatTag = 0x674F;
