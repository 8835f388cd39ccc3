// What `info` reports about one open file: the formats IOGMFile3 gives, and from IKrellOGMFileExtension each
// stream's serial number, position in the file, start time, codec name and comment entries, the skipped
// streams and the chapters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "component/ogm_file_interface.h"
#include "tools/ogmfile/chapters.h"
#include "tools/ogmfile/damage_report.h"
#include "tools/ogmfile/stream_info.h"

struct ReportedStream {
    enum class Type { kVideo, kAudio, kSubtitle, kSkipped } type = Type::kSkipped;
    LONG track = -1;  // the track number at the interface (audio:N, text:N); -1 for a skipped stream
    ULONG serial = 0;
    LONG index = -1;  // position among the file's streams, as ffprobe numbers them
    std::string codec;
    std::string skipReason;  // kSkipped only: why the stream is not read
    double startMs = 0.0;
    std::optional<double> endMs;  // where the stream ends; none for a skipped stream
    std::vector<std::string> comments;
    TrackLabels labels;
    VideoTrackInfo video;  // kVideo only
    LONG frameRateNumerator = 0, frameRateDenominator = 0;
    AudioTrackInfo audio;  // kAudio only
};

struct FileReport {
    std::string path;
    std::optional<std::uintmax_t> size;  // none when the file system cannot tell
    FileInfo file;
    std::vector<ReportedStream> streams;  // in file order
    std::vector<Chapter> chapters;        // from every stream's comments, by number
    ReportedDamage damage;                // what the open-time scan passed over or did not take
};

// Throws ToolError when the component offers no extension interface or a member of it fails.
FileReport ReadFileReport(IOGMFile3* component, const std::string& path);

// Bits per sample where the stored samples have a fixed size (PCM, ADPCM); none for a compressed stream
// such as MP3 or Vorbis, whatever its decoded output is.
std::optional<int> StoredBitsPerSample(const ReportedStream& stream);

// The container spans its read streams: from the earliest start to the latest end.
struct ContainerSpan {
    double startMs = 0.0;
    double durationMs = 0.0;
    std::optional<std::int64_t> bitRate;  // the file's size over the duration; none when either is unknown
};
ContainerSpan SpanOf(const FileReport& report);

// "a:b" (or "a/b") in lowest terms; none when a part is not positive.
std::optional<std::string> LowestTerms(std::int64_t a, std::int64_t b, char separator);
