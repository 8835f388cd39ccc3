/*
 * Turns a finished FileReport into JSON text, in two layouts, and a failure into a small error
 * object. Each public function builds its own JsonWriter, passes it by reference through the
 * helpers and returns its text, so no state is kept between calls. The writer is filled strictly
 * in output order: a helper that writes just a value, such as Seconds or Ratio, has to be called
 * right after its key. Version 2 covers every stream, chapters and damage, with times in seconds;
 * version 1 keeps the component's raw values and milliseconds. What is unknown is mostly written
 * as null, so that the keys stay present.
 */
#include "tools/ogmfile/info_json.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "component/ogm_file_extension.h"
#include "tools/ogmfile/json_writer.h"

namespace {

// Both keys are written every time, with null for a missing label, in both layouts.
void Labels(JsonWriter& json, const TrackLabels& labels) {
    json.Key("language");
    labels.language ? json.String(*labels.language) : json.Null();
    json.Key("title");
    labels.title ? json.String(*labels.title) : json.Null();
}

// Milliseconds as seconds, to the microsecond, as ffprobe gives its times.
void Seconds(JsonWriter& json, double ms) {
    // Rounding happens in whole microseconds: 1234.5678 ms becomes 1234568 and is written as
    // 1.234568.
    json.Number(std::round(ms * 1000.0) / 1e6);
}

// Null when LowestTerms finds no ratio to give.
void Ratio(JsonWriter& json, std::int64_t a, std::int64_t b, char separator) {
    const std::optional<std::string> ratio = LowestTerms(a, b, separator);
    ratio ? json.String(*ratio) : json.Null();
}

// Null means a stream that is not read. Stream uses this result as its test for skipped streams,
// so a new type that is read needs a case here.
const char* TypeName(ReportedStream::Type type) {
    switch (type) {
        case ReportedStream::Type::kVideo:
            return "video";
        case ReportedStream::Type::kAudio:
            return "audio";
        case ReportedStream::Type::kSubtitle:
            return "subtitle";
        default:
            return nullptr;
    }
}

// Changes ASCII letters only, whatever the locale; the bytes of UTF-8 characters pass unchanged.
// "Opus" becomes "opus".
std::string Lowercase(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

// The stream's comment entries as ffprobe shows them: name to value, the values of a name given twice joined
// by ";", the entries that make chapters left to the chapter list.
void Tags(JsonWriter& json, const std::vector<std::string>& comments) {
    // Holds one flag per comment entry, at the same index; the loop below relies on that.
    const std::vector<bool> chapterEntries = ScanChapters(comments).taken;
    std::vector<std::pair<std::string, std::string>> tags;  // in the order of each name's first entry
    // Maps a name to its index in `tags`. The map alone would sort the names and lose the order of
    // the file.
    std::map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < comments.size(); ++i) {
        const std::string& entry = comments[i];
        const std::size_t equals = entry.find('=');
        // Entries without "=" have no name to serve as a key. They still appear in the "comments"
        // array that Stream writes.
        if (equals == std::string::npos || chapterEntries[i]) continue;
        // The first "=" splits, so "TITLE=a=b" has the value "a=b".
        std::string name = entry.substr(0, equals), value = entry.substr(equals + 1);
        // tags.size() is the index the entry will get if the name is new. The map copies the name,
        // so moving it afterwards is fine. ARTIST=A, TITLE=T, ARTIST=B gives ARTIST "A;B", then
        // TITLE "T". Names differing in case count as different.
        const auto [same, added] = position.try_emplace(name, tags.size());
        if (added)
            tags.emplace_back(std::move(name), std::move(value));
        else
            tags[same->second].second += ";" + value;
    }
    json.BeginObject();
    for (const auto& [name, value] : tags) json.Key(name).String(value);
    json.EndObject();
}

void VideoFields(JsonWriter& json, const ReportedStream& stream) {
    const VideoTrackInfo& v = stream.video;
    json.Key("fourcc");
    // Theora streams get null here; codec_name already tells what they are.
    stream.codec == "theora" ? json.Null() : json.String(FourCCText(v.fourcc));
    // The format gives uncompressed RGB stored top row first a negative height (and aspect), as a bitmap
    // header does; the picture is as high either way.
    const std::int64_t width = std::abs(static_cast<std::int64_t>(v.width));
    const std::int64_t height = std::abs(static_cast<std::int64_t>(v.height));
    json.Key("width").Integer(width).Key("height").Integer(height).Key("frame_rate");
    Ratio(json, stream.frameRateNumerator, stream.frameRateDenominator, '/');
    // The component gives the display aspect; the pixels' own aspect follows from the picture size.
    const std::int64_t aspectX = std::abs(static_cast<std::int64_t>(v.aspectX));
    const std::int64_t aspectY = std::abs(static_cast<std::int64_t>(v.aspectY));
    json.Key("display_aspect_ratio");
    Ratio(json, aspectX, aspectY, ':');
    json.Key("sample_aspect_ratio");
    // Pixel aspect is display aspect divided by width over height, cross-multiplied to stay in
    // integers: 720x576 shown at 4:3 gives 4 * 576 : 3 * 720 = 2304:2160, or 16:15. The 64-bit
    // operands keep the products of two 32-bit values from overflowing.
    Ratio(json, aspectX * height, aspectY * width, ':');
    json.Key("bit_rate").Integer(v.bitRate);
}

void AudioFields(JsonWriter& json, const ReportedStream& stream) {
    const AudioTrackInfo& a = stream.audio;
    json.Key("format_tag")
        .Integer(a.formatTag)
        .Key("channels")
        .Integer(a.channels)
        .Key("sample_rate")
        .Integer(a.sampleRate)
        .Key("bits_per_sample");
    // Goes through StoredBitsPerSample and can be null, whereas version 1 writes the track's
    // bitsPerSample as it stands.
    const std::optional<int> bits = StoredBitsPerSample(stream);
    bits ? json.Integer(*bits) : json.Null();
    json.Key("bit_rate").Integer(a.bitRate);
}

// Writes one element of "streams". A skipped stream ends after its skip_reason: it gets no times,
// labels, tags or comments, and its end time is not touched.
void Stream(JsonWriter& json, const ReportedStream& stream) {
    json.BeginObject().Key("index").Integer(stream.index).Key("serial").Integer(stream.serial);
    const char* type = TypeName(stream.type);
    json.Key("codec_type");
    type ? json.String(type) : json.Null();
    // Only the names of skipped streams are lowercased; those of streams that are read are written
    // as the report has them.
    json.Key("codec_name").String(type ? stream.codec : Lowercase(stream.codec));
    json.Key("skipped").Boolean(!type).Key("track");
    type ? json.Integer(stream.track) : json.Null();
    if (!type) json.Key("skip_reason").String(stream.skipReason);
    if (type) {
        if (stream.type == ReportedStream::Type::kVideo) VideoFields(json, stream);
        if (stream.type == ReportedStream::Type::kAudio) AudioFields(json, stream);
        json.Key("start_time");
        Seconds(json, stream.startMs);
        json.Key("duration");
        // An end before the start gives 0 instead of a negative duration. The end must be set for
        // every stream that is read.
        Seconds(json, std::max(*stream.endMs - stream.startMs, 0.0));
        Labels(json, stream.labels);
        json.Key("tags");
        Tags(json, stream.comments);
        // The raw entries in file order, including repeated names and the chapter entries that
        // Tags leaves out.
        json.Key("comments").BeginArray();
        for (const std::string& entry : stream.comments) json.String(entry);
        json.EndArray();
    }
    json.EndObject();
}

// What the scan passed over or did not take: totals by kind over the whole file, the first entries.
void Damage(JsonWriter& json, const ReportedDamage& damage) {
    // Written for undamaged files as well, so a reader can rely on the block being there.
    json.Key("damage").BeginObject().Key("summary").String(damage.Summary()).Key("totals").BeginObject();
    // The position in `totals` is the damage kind itself, which is why the index is handed to
    // DamageKindName.
    for (LONG kind = 0; kind < static_cast<LONG>(damage.totals.size()); ++kind) {
        // The amount is in bytes except for granules not taken, where it counts pages; the key's
        // name changes with it.
        const ReportedDamage::Total& t = damage.totals[static_cast<std::size_t>(kind)];
        json.Key(DamageKindName(kind))
            .BeginObject()
            .Key("count")
            .Integer(t.count)
            .Key(kind == KrellDamageGranuleNotTaken ? "pages" : "bytes")
            .Integer(t.amount)
            .EndObject();
    }
    json.EndObject().Key("entries").BeginArray();
    for (const ReportedDamage::Entry& e : damage.entries) {
        json.BeginObject()
            .Key("kind")
            .String(DamageKindName(e.kind))
            .Key("offset")
            .Integer(e.offset)
            .Key("serial");
        // A negative serial or time means it is not known and becomes null; 0 is a real value for
        // both.
        e.serial >= 0 ? json.Integer(e.serial) : json.Null();
        json.Key("time");
        if (e.timeMs >= 0)
            Seconds(json, e.timeMs);
        else
            json.Null();
        json.Key("description").String(e.description).EndObject();
    }
    json.EndArray().EndObject();
}

}  // namespace

std::string InfoJsonVersion2(const FileReport& report) {
    const ContainerSpan span = SpanOf(report);
    JsonWriter json;
    json.BeginObject()
        .Key("schema_version")
        .Integer(kInfoJsonVersion)
        .Key("file")
        .String(report.path)
        .Key("container")
        .BeginObject()
        .Key("format_name")
        .String("ogg")
        .Key("size");
    report.size ? json.Integer(static_cast<std::int64_t>(*report.size)) : json.Null();
    json.Key("start_time");
    Seconds(json, span.startMs);
    json.Key("duration");
    Seconds(json, span.durationMs);
    json.Key("bit_rate");
    span.bitRate ? json.Integer(*span.bitRate) : json.Null();
    // Counts skipped streams too, and so matches the length of "streams".
    json.Key("nb_streams").Integer(static_cast<std::int64_t>(report.streams.size())).EndObject();
    json.Key("streams").BeginArray();
    for (const ReportedStream& stream : report.streams) Stream(json, stream);
    json.EndArray().Key("chapters").BeginArray();
    // With chapters at 0 and 60000 ms in a file that starts at 0 and lasts 150000 ms, the first
    // runs from 0 to 60 s and the second from 60 to 150 s.
    for (std::size_t i = 0; i < report.chapters.size(); ++i) {
        const Chapter& chapter = report.chapters[i];
        // A chapter lasts until the next one starts, the last one until the end of the file.
        const double chapterEnd =
            i + 1 < report.chapters.size() ? report.chapters[i + 1].startMs : span.startMs + span.durationMs;
        json.BeginObject().Key("id").Integer(chapter.number).Key("start_time");
        Seconds(json, chapter.startMs);
        json.Key("end_time");
        // If the next chapter starts earlier than this one, the end is raised to the start and the
        // chapter has no length.
        Seconds(json, std::max(chapterEnd, chapter.startMs));
        json.Key("title");
        chapter.title ? json.String(*chapter.title) : json.Null();
        json.EndObject();
    }
    json.EndArray();
    Damage(json, report.damage);
    json.EndObject();
    return json.Text();
}

// Starts with the same schema_version and file keys as a full version 2 object; the "error" key
// tells the two apart.
std::string InfoJsonError(const std::string& path, const std::string& message) {
    JsonWriter json;
    json.BeginObject()
        .Key("schema_version")
        .Integer(kInfoJsonVersion)
        .Key("file")
        .String(path)
        .Key("error")
        .String(message)
        .EndObject();
    return json.Text();
}

// Signs are kept here: uncompressed RGB stored top row first shows a negative height, where
// version 2 gives its magnitude.
std::string InfoJsonVersion1(const FileReport& report) {
    const FileInfo& file = report.file;
    JsonWriter json;
    json.BeginObject().Key("file").String(report.path).Key("video");
    if (file.hasVideo) {
        const VideoTrackInfo& v = file.video;
        json.BeginObject()
            .Key("fourcc")
            .String(FourCCText(v.fourcc))
            .Key("width")
            .Integer(v.width)
            .Key("height")
            .Integer(v.height)
            .Key("frameRate")
            .Number(v.frameRate)
            .Key("aspectX")
            .Integer(v.aspectX)
            .Key("aspectY")
            .Integer(v.aspectY)
            .Key("bitRate")
            .Integer(v.bitRate)
            .Key("durationMs")
            .Number(v.durationMs);
        Labels(json, v.labels);
        json.EndObject();
    } else {
        json.Null();
    }
    json.Key("audioTracks").BeginArray();
    // The index is the track's position among the audio tracks, from 0, not its place among all
    // streams.
    for (std::size_t i = 0; i < file.audioTracks.size(); ++i) {
        const AudioTrackInfo& a = file.audioTracks[i];
        json.BeginObject()
            .Key("index")
            .Integer(static_cast<std::int64_t>(i))
            .Key("formatTag")
            .Integer(a.formatTag)
            .Key("channels")
            .Integer(a.channels)
            .Key("sampleRate")
            .Integer(a.sampleRate)
            .Key("bitsPerSample")
            .Integer(a.bitsPerSample)
            .Key("bitRate")
            .Integer(a.bitRate)
            .Key("durationMs")
            .Number(a.durationMs);
        Labels(json, a.labels);
        json.EndObject();
    }
    json.EndArray().Key("textTracks").Integer(file.textTracks);
    json.Key("textTrackList").BeginArray();
    for (std::size_t i = 0; i < file.textTrackLabels.size(); ++i) {
        json.BeginObject().Key("index").Integer(static_cast<std::int64_t>(i));
        Labels(json, file.textTrackLabels[i]);
        json.EndObject();
    }
    json.EndArray().Key("skippedStreams").BeginArray();
    // Gives serial and codec alone, with the codec name as reported and not lowercased.
    for (const ReportedStream& stream : report.streams)
        if (stream.type == ReportedStream::Type::kSkipped)
            json.BeginObject()
                .Key("serial")
                .Integer(stream.serial)
                .Key("codec")
                .String(stream.codec)
                .EndObject();
    json.EndArray().EndObject();
    return json.Text();
}
