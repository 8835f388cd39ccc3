/*
 * Each reason maps to a string literal, so the returned view stays valid for the whole run and the
 * caller frees nothing. The switch covers the enumerators one by one and has no default label,
 * which lets a compiler that checks enum switches point out a newly added reason that still lacks
 * a text.
 */
#include "ogg_reader/ogm_skip_reason.h"

std::string_view OgmSkipReasonText(OgmSkipReason reason) {
    switch (reason) {
        case OgmSkipReason::KindNotRead:
            return "a kind of stream that is not read";
        case OgmSkipReason::SecondVideo:
            return "a second video stream";
        case OgmSkipReason::StreamLimit:
            return "more streams than are read";
        case OgmSkipReason::NoFirstPage:
            return "its first page is not in the file";
        case OgmSkipReason::NoFirstPacket:
            return "its first page completes no packet";
        case OgmSkipReason::HeaderCutShort:
            return "header cut short";
        case OgmSkipReason::NoFrameRate:
            return "video header names no frame rate";
        case OgmSkipReason::FrameRateOutOfRange:
            return "video frame rate out of range";
        case OgmSkipReason::NoPictureSize:
            return "video header names no picture size";
        case OgmSkipReason::PictureOutOfRange:
            return "video picture size out of range";
        case OgmSkipReason::VersionNotRead:
            return "Theora version not read";
        case OgmSkipReason::NoChannels:
            return "audio header names no channels";
        case OgmSkipReason::NoSampleRate:
            return "audio header names no sample rate";
        case OgmSkipReason::AudioOutOfRange:
            return "audio channels, sample rate or sample size out of range";
        case OgmSkipReason::HeaderRefused:
            return "header refused by the decoder";
    }
    // Reached only by a value that is no enumerator, such as one cast from an integer:
    // HeaderRefused is 14, so a 15 ends up here.
    return "unknown";
}
