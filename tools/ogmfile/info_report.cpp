/*
 * Gathers what the component tells about an open file into one FileReport and derives further
 * figures from it. ReadFileReport visits the video, audio, text and skipped streams in turn, sorts
 * them into file order and only then collects chapters from their comments. Interface calls go
 * through Check, so one that fails ends the whole read. The functions after it work on a finished
 * report or on plain numbers and ask the component nothing.
 */
#include "tools/ogmfile/info_report.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>

#include "component/ogm_file_extension.h"
#include "platform/bstr.h"
#include "tools/ogmfile/component_host.h"
#include "tools/ogmfile/tool_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Entries keep the component's order; a track without comments gives an empty list.
std::vector<std::string> ReadComments(IKrellOGMFileExtension* extension, LONG kind, LONG track) {
    std::vector<std::string> comments;
    LONG count = 0;
    Check(extension->GetTrackCommentCount(kind, track, &count), "GetTrackCommentCount");
    for (LONG i = 0; i < count; ++i) {
        BStr entry;
        Check(extension->GetTrackComment(kind, track, i, entry.ReleaseAndGetAddressOf()), "GetTrackComment");
        comments.push_back(entry.Utf8());
    }
    return comments;
}

// Fills what the extension can tell of a track of whatever kind. The caller adds labels, end and
// format, since those come from a different place for each kind.
ReportedStream ReadTrackStream(IKrellOGMFileExtension* extension, ReportedStream::Type type, LONG kind,
                               LONG track) {
    ReportedStream stream;
    stream.type = type;
    stream.track = track;
    BStr codec;
    Check(extension->GetTrackStream(kind, track, &stream.serial, &stream.startMs,
                                    codec.ReleaseAndGetAddressOf()),
          "GetTrackStream");
    stream.codec = codec.Utf8();
    // The serial number is the key of this lookup, so GetTrackStream has to come first.
    Check(extension->GetStreamIndex(stream.serial, &stream.index), "GetStreamIndex");
    stream.comments = ReadComments(extension, kind, track);
    return stream;
}

// Where the last cue of a text track ends (its start when it has no cues).
double TextEnd(IKrellOGMFileExtension* extension, LONG track, double start) {
    LONG count = 0;
    Check(extension->GetTextCueCount(track, &count), "GetTextCueCount");
    double end = start;
    for (LONG i = 0; i < count; ++i) {
        double cueStart = 0.0, cueDuration = 0.0;
        BStr text;
        Check(extension->GetTextCue(track, i, &cueStart, &cueDuration, text.ReleaseAndGetAddressOf()),
              "GetTextCue");
        // Cues may overlap, so the last one need not end last: cues at 0 to 5000 ms and 1000 to
        // 2000 ms give 5000.
        end = std::max(end, cueStart + cueDuration);
    }
    return end;
}

}  // namespace

FileReport ReadFileReport(IOGMFile3* component, const std::string& path) {
    ComPtr<IKrellOGMFileExtension> extension = QueryAs<IKrellOGMFileExtension>(component);
    if (!extension) throw ToolError(path + ": the component does not describe the file's streams");
    FileReport report;
    report.path = path;
    std::error_code error;
    // The overload with an error code does not throw: a size that cannot be read leaves the field
    // empty, and SpanOf then gives no bit rate.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error) report.size = size;
    report.file = ReadFileInfo(component);
    const FileInfo& file = report.file;

    if (file.hasVideo) {
        ReportedStream stream =
            ReadTrackStream(extension.Get(), ReportedStream::Type::kVideo, KrellTrackVideo, 0);
        stream.video = file.video;
        stream.labels = file.video.labels;
        stream.endMs = file.video.durationMs;
        Check(extension->GetVideoFrameRate(&stream.frameRateNumerator, &stream.frameRateDenominator),
              "GetVideoFrameRate");
        report.streams.push_back(std::move(stream));
    }
    for (std::size_t i = 0; i < file.audioTracks.size(); ++i) {
        ReportedStream stream = ReadTrackStream(extension.Get(), ReportedStream::Type::kAudio,
                                                KrellTrackAudio, static_cast<LONG>(i));
        stream.audio = file.audioTracks[i];
        stream.labels = file.audioTracks[i].labels;
        stream.endMs = file.audioTracks[i].durationMs;
        report.streams.push_back(std::move(stream));
    }
    for (LONG track = 0; track < file.textTracks; ++track) {
        ReportedStream stream =
            ReadTrackStream(extension.Get(), ReportedStream::Type::kSubtitle, KrellTrackText, track);
        // Relies on textTrackLabels holding an entry for each text track.
        stream.labels = file.textTrackLabels[static_cast<std::size_t>(track)];
        stream.endMs = TextEnd(extension.Get(), track, stream.startMs);
        report.streams.push_back(std::move(stream));
    }
    LONG skipped = 0;
    Check(extension->get_skippedStreamsCount(&skipped), "skippedStreamsCount");
    for (LONG i = 0; i < skipped; ++i) {
        // Type, track and end keep their defaults. The missing end is what keeps a skipped stream
        // out of SpanOf, and its empty comments add no chapters.
        ReportedStream stream;
        BStr codec;
        Check(extension->GetSkippedStream(i, &stream.serial, codec.ReleaseAndGetAddressOf()),
              "GetSkippedStream");
        stream.codec = codec.Utf8();
        BStr reason;
        Check(extension->GetSkippedStreamReason(i, reason.ReleaseAndGetAddressOf()),
              "GetSkippedStreamReason");
        stream.skipReason = reason.Utf8();
        Check(extension->GetStreamIndex(stream.serial, &stream.index), "GetStreamIndex");
        report.streams.push_back(std::move(stream));
    }
    // Streams were added by kind, so a file with audio at index 0 and video at 1 still has the
    // video first here. The sort must come before the chapter loop, where the earlier stream wins.
    std::stable_sort(report.streams.begin(), report.streams.end(),
                     [](const ReportedStream& a, const ReportedStream& b) { return a.index < b.index; });
    // Chapters may stand in any stream's comments; the first stream, in file order, to give a number wins.
    for (const ReportedStream& stream : report.streams) {
        for (Chapter& chapter : ScanChapters(stream.comments).chapters) {
            const bool known = std::any_of(report.chapters.begin(), report.chapters.end(),
                                           [&](const Chapter& c) { return c.number == chapter.number; });
            // A number that repeats within one stream is dropped too. Streams giving 1, 2 and then
            // 2, 3 yield 1, 2, 3, with chapter 2 from the first stream.
            if (!known) report.chapters.push_back(std::move(chapter));
        }
    }
    std::stable_sort(report.chapters.begin(), report.chapters.end(),
                     [](const Chapter& a, const Chapter& b) { return a.number < b.number; });
    report.damage = ReadDamage(component);
    return report;
}

// An unknown codec name gives no descriptor, and libavcodec answers 0 for a codec without a fixed
// sample size; both end as none. The name pcm_s16le gives 16.
std::optional<int> StoredBitsPerSample(const ReportedStream& stream) {
    // libavcodec knows which codecs store samples of a fixed size, as ffprobe's bits_per_sample shows them.
    const AVCodecDescriptor* codec = avcodec_descriptor_get_by_name(stream.codec.c_str());
    const int bits = codec ? av_get_bits_per_sample(codec->id) : 0;
    if (bits <= 0) return std::nullopt;
    return bits;
}

// A stream without an end is left out of the start as well. Streams at 0 to 10000 ms and 500 to
// 12000 ms give start 0 and duration 12000.
ContainerSpan SpanOf(const FileReport& report) {
    std::optional<double> start, end;
    for (const ReportedStream& stream : report.streams) {
        if (!stream.endMs) continue;
        start = std::min(start.value_or(stream.startMs), stream.startMs);
        end = std::max(end.value_or(*stream.endMs), *stream.endMs);
    }
    ContainerSpan span;
    // Start and end are set together, so this test covers both before they are dereferenced.
    if (!start) return span;
    span.startMs = *start;
    span.durationMs = std::max(*end - *start, 0.0);
    if (report.size && span.durationMs > 0) {
        // The factor 8000 is 8 bits per byte times 1000 ms per second: 1,500,000 bytes over 12,000
        // ms make 1,000,000 bits per second.
        const double bitRate = static_cast<double>(*report.size) * 8000.0 / span.durationMs;
        // llround needs a result that fits 64 bits, whose limit is about 9.22e18; a rate beyond
        // the bound is left out.
        if (bitRate < 9e18) span.bitRate = std::llround(bitRate);
    }
    return span;
}

// 1920 and 1080 with a colon share the divisor 120 and give 16:9. The test for positive parts also
// keeps the divisor from being 0.
std::optional<std::string> LowestTerms(std::int64_t a, std::int64_t b, char separator) {
    if (a <= 0 || b <= 0) return std::nullopt;
    const std::int64_t divisor = std::gcd(a, b);
    return std::to_string(a / divisor) + separator + std::to_string(b / divisor);
}
