#include "tools/ogmfile/contact_sheet_file.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "tools/ogmfile/contact_sheet.h"
#include "tools/ogmfile/frame_picture.h"
#include "tools/ogmfile/open_file.h"
#include "tools/ogmfile/png_writer.h"
#include "tools/ogmfile/progress_bar.h"
#include "tools/ogmfile/stream_info.h"
#include "tools/ogmfile/tool_error.h"

namespace {

// Frames after a seek on which the subtitle state reads the text track ahead and draws nothing.
constexpr int kSubtitleLeadFrames = 2;

// m:ss.mmm (h:mm:ss.mmm from an hour on).
std::string TimeLabel(double ms) {
    const auto total = static_cast<long long>(std::llround(ms > 0 ? ms : 0));
    const long long millis = total % 1000, seconds = total / 1000 % 60, minutes = total / 60000 % 60,
                    hours = total / 3600000;
    char text[48];
    if (hours > 0)
        std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld.%03lld", hours, minutes, seconds, millis);
    else
        std::snprintf(text, sizeof(text), "%lld:%02lld.%03lld", minutes, seconds, millis);
    return text;
}

// The tile height for a tile `width` wide, from the display aspect ratio the format gives.
int TileHeight(const VideoTrackInfo& video, int width) {
    double aspect = video.aspectX > 0 && video.aspectY > 0 ? double(video.aspectX) / video.aspectY
                    : video.width > 0 && video.height > 0  ? double(video.width) / video.height
                                                           : 4.0 / 3.0;
    const double height = width / aspect;
    return static_cast<int>(std::lround(height < 16 ? 16 : height > 4096 ? 4096 : height));
}

}  // namespace

int WriteContactSheetFile(const ComponentHost& host, const std::string& path, const std::string& sheetPath,
                          const SheetOptions& options) {
    const int count = options.count, tileWidth = options.tileWidth;
    const bool subtitles = options.subtitles;
    ComPtr<IOGMFile3> component = OpenForReading(host, path, {.subtitles = subtitles});
    LONG videoTracks = 0;
    component->get_videoTracksCount(&videoTracks);
    if (videoTracks == 0) throw ToolError(path + ": the file has no video track");
    const VideoTrackInfo video = ReadVideoTrackInfo(component.Get());
    const int tileHeight = TileHeight(video, tileWidth);

    ContactSheet sheet(count, tileWidth, tileHeight);
    int placed = 0;
    // After a seek the subtitle state starts again: the frames on which it reads the text track ahead go
    // out without a subtitle. With subtitles the seek lands that many frames early and those are passed.
    const double frameMs = video.frameRate > 0 ? 1000.0 / video.frameRate : 0.0;
    const int leadFrames = subtitles && frameMs > 0 ? kSubtitleLeadFrames : 0;
    std::optional<ProgressBar> bar;
    if (options.progress) bar.emplace("thumbnails of " + path);
    double timeMs = 0.0;
    auto position = [&](int done) {
        JobPosition at;
        at.frames = placed;
        at.timeMs = timeMs;
        at.fraction = static_cast<double>(done) / count;
        return at;
    };
    for (int i = 0; i < count; ++i) {
        if (bar) bar->Update(position(i));
        const double target = video.durationMs * i / count;
        const double start = target - leadFrames * frameMs;
        Check(component->Seek(start > 0 ? start : 0.0), path + ": Seek");
        ComPtr<IUnknown> delivered;
        for (int read = 0; read <= leadFrames; ++read) {
            Check(component->ReadVideo(delivered.ReleaseAndGetAddressOf()), path + ": ReadVideo");
            double time = 0.0;
            ComPtr<IKrellMediaData> data = delivered.As<IKrellMediaData>();
            if (!data || (data->get_TimeStamp(&time), time >= target - frameMs / 2)) break;
        }
        ComPtr<IKrellUncompressedVideoFrame> frame = delivered.As<IKrellUncompressedVideoFrame>();
        if (!frame) continue;  // nothing at this time (an empty track)
        std::optional<FramePicture> picture = ReadFramePicture(frame.Get());
        if (!picture) throw ToolError(path + ": a picture cannot be read");
        double time = 0.0;
        frame->get_TimeStamp(&time);
        sheet.Add(host, ConvertToRgb(*picture, tileWidth, tileHeight), TimeLabel(time));
        ++placed;
        timeMs = time;
    }
    component->CloseFile();
    if (bar) bar->Finish(position(count));
    if (placed == 0) throw ToolError(path + ": the video track delivers no frame");
    WritePng(sheetPath, sheet.Image());
    return placed;
}
