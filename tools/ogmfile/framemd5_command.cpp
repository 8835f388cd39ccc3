// ogmfile framemd5: one line per frame that ReadVideo delivers, with its times, marks, size, colour code and
// the MD5 of its picture (or, in compressed mode, of its packet).
#include <cstdio>

#include "media_objects/media_data.h"
#include "tools/ogmfile/frame_picture.h"
#include "tools/ogmfile/interrupt_flag.h"
#include "tools/ogmfile/md5_digest.h"
#include "tools/ogmfile/open_file.h"
#include "tools/ogmfile/progress_bar.h"
#include "tools/ogmfile/stream_info.h"
#include "tools/ogmfile/subcommand.h"
#include "tools/ogmfile/subcommand_list.h"
#include "tools/ogmfile/tool_error.h"

namespace {

// The digest of a picture's rows, top row first, plane after plane, without stride padding.
std::string PictureDigest(const FramePicture& picture) {
    // Row() hides stride and storage direction, so a bottom-up frame and a top-down frame with the
    // same pixels give the same digest. A 320x240 planar 4:2:0 picture feeds 240 rows of 320
    // bytes, then twice 120 rows of 160, 115200 bytes in all. Size and colour code are not hashed;
    // Run prints them in columns of their own.
    Md5Digest md5;
    for (int p = 0; p < picture.planeCount; ++p)
        for (int row = 0; row < picture.planes[p].rows; ++row)
            md5.Update(picture.planes[p].Row(row), picture.planes[p].rowBytes);
    return md5.Finish();
}

std::string PacketDigest(IKrellMediaData* packet, long index) {
    BYTE* bytes = nullptr;
    LONG size = 0, dataSize = 0;
    // A null buffer passes only with size 0, so an empty packet gets the digest of no bytes
    // instead of an error.
    if (FAILED(packet->get_Buffer(&bytes)) || FAILED(packet->get_BufferSize(&size)) ||
        FAILED(packet->get_DataSize(&dataSize)) || size < 0 || (size > 0 && !bytes))
        throw ToolError("frame " + std::to_string(index) + ": the packet cannot be read");
    Md5Digest md5;
    // The data size counts only when it lies within the buffer. With a buffer of 4096 bytes, a
    // data size of 1200 hashes 1200 bytes, while -1 or 5000 falls back to all 4096.
    md5.Update(bytes, static_cast<std::size_t>(dataSize >= 0 && dataSize <= size ? dataSize : size));
    return md5.Finish();
}

int Run(const ParsedArgs& args, ToolContext& context) {
    const std::string& path = args.Positional()[0];
    // A negative limit means no limit. With --frames 0 the loop body never runs and just the two #
    // lines are printed.
    const long limit = args.Integer("frames", -1, 0, 1L << 30);
    const bool compressed = args.Has("compressed");
    ComPtr<IOGMFile3> component =
        OpenForReading(context.Host(), path, {.compressedVideo = compressed, .undecodableVideo = compressed});
    LONG videoTracks = 0;
    component->get_videoTracksCount(&videoTracks);
    if (videoTracks == 0) throw ToolError(path + ": the file has no video track");
    const VideoTrackInfo video = ReadVideoTrackInfo(component.Get());
    if (args.Has("seek")) Check(component->Seek(args.Number("seek", 0.0)), path + ": Seek");

    std::printf("# ogmfile framemd5 of %s%s\n", path.c_str(), compressed ? " (compressed packets)" : "");
    std::printf("# index,timestampMs,durationMs,discontinuity,size,colorSpace,md5\n");
    double startMs = 0.0, timeMs = 0.0;
    // Read after the seek, so that progress is measured from where reading starts and not from the
    // start of the file.
    component->get_videoCurrentTime(&startMs);
    ProgressBar bar("framemd5 of " + path, true);
    long frames = 0;
    // The lambda captures by reference and so sees the current frames and timeMs at each call.
    // With --frames 100, 25 frames give 0.25. Without a limit, a start of 2000 ms, a duration of
    // 10000 ms and a time of 6000 ms give 4000 / 8000 = 0.5. The two tests also keep both divisors
    // above zero.
    auto position = [&] {
        JobPosition at;
        at.frames = frames;
        at.timeMs = timeMs;
        if (limit > 0)
            at.fraction = static_cast<double>(frames) / static_cast<double>(limit);
        else if (video.durationMs > startMs)
            at.fraction = (timeMs - startMs) / (video.durationMs - startMs);
        return at;
    };
    for (long index = 0; limit < 0 || index < limit; ++index) {
        ComPtr<IUnknown> delivered;
        Check(component->ReadVideo(delivered.ReleaseAndGetAddressOf()), path + ": ReadVideo");
        // A call that succeeds but delivers no object marks the end of the video, so failure has
        // to be checked first.
        if (!delivered) break;
        ComPtr<IKrellMediaData> frame = delivered.As<IKrellMediaData>();
        if (!frame) throw ToolError("frame " + std::to_string(index) + " is not a media object");
        double time = 0.0, duration = 0.0;
        VARIANT_BOOL discontinuity = VARIANT_FALSE;
        frame->get_TimeStamp(&time);
        frame->get_Duration(&duration);
        frame->get_IsDiscontinuity(&discontinuity);

        // These values stand for a packet, which has no picture to measure: the track's size and
        // colour code 0. A decoded picture replaces all three below.
        int width = video.width, height = video.height;
        ULONG color = 0;
        std::string digest;
        // The interfaces of the delivered object decide between picture and packet, not the
        // --compressed option.
        if (ComPtr<IKrellUncompressedVideoFrame> picture = delivered.As<IKrellUncompressedVideoFrame>()) {
            std::optional<FramePicture> rows = ReadFramePicture(picture.Get());
            if (!rows) throw ToolError("frame " + std::to_string(index) + ": the picture cannot be read");
            width = rows->width;
            height = rows->height;
            color = rows->color;
            digest = PictureDigest(*rows);
        } else {
            digest = PacketDigest(frame.Get(), index);
        }
        // The index counts delivered frames, so the first one after a seek is 0. VARIANT_TRUE is
        // -1, hence the mapping to 1.
        std::printf("%ld,%.3f,%.3f,%d,%dx%d,0x%X,%s\n", index, time, duration, discontinuity ? 1 : 0, width,
                    height, static_cast<unsigned>(color), digest.c_str());
        // A reader that has gone (head -n) ends the work; so does a signal.
        if (std::ferror(stdout)) CheckStandardOutput();
        // Checked after the line is printed, so an interrupt does not drop the line of a frame
        // already read.
        ThrowIfInterrupted(path);
        frames = index + 1;
        timeMs = time + duration;
        bar.Update(position());
    }
    component->CloseFile();
    JobPosition done = position();
    // The video may end before the limit, for example after 40 frames of --frames 100, which would
    // leave the bar at 0.4.
    done.fraction = 1.0;
    bar.Finish(done);
    return 0;
}

}  // namespace

// Run asks for its options by the names given here, and takes Positional()[0] without a check
// because one FILE is declared.
const Subcommand kFrameMd5Command{
    {ListedSubcommand("framemd5").name,
     {"FILE"},
     ListedSubcommand("framemd5").summary,
     "Each line is index,timestampMs,durationMs,discontinuity(0|1),WIDTHxHEIGHT,colorSpace(hex),md5 with\n"
     "times in milliseconds. The MD5 covers the picture's rows without padding, top row first; for planar\n"
     "4:2:0 pictures the Y rows, then U, then V. With --compressed it covers the stored packet, and the "
     "size\n"
     "is that of the video format. Lines starting with # are comments.",
     {{"seek", 0, "MS", "Seek to this time first"},
      {"frames", 0, "N", "stop after N frames"},
      {"compressed", 0, "", "read the stored packets (CompressedVideo) instead of decoded pictures"}}},
    Run};
