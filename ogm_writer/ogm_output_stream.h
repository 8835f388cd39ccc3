// The output side of the component: the streams of the file being written, grouped by kind (video, audio,
// data), each a codec handler with a libogg stream state, and the page writer that turns their pages into
// file bytes. Header pages go to the file at once; data pages pass a short time-ordered queue so the streams
// interleave by presentation time. The groups also carry the lists of formats offered for writing.
//
// A file's life: AddStream for video and/or audio, SetCodecPrivate for each, Open, WriteHeaders, any number
// of WritePacket, Close (ends every stream, writes what is left, closes the file), then ClearStreams. The
// object is then ready for the next file. It is used by one thread at a time (the caller holds its own lock).
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "media_objects/media_data.h"
#include "ogm_writer/ogg_file_writer.h"
#include "platform/com_ptr.h"

class StreamGroup;

class OGMOutputStream {
  public:
    // Group indexes; callers pass only these.
    static constexpr int kVideoGroup = 0;
    static constexpr int kAudioGroup = 1;
    static constexpr int kDataGroup = 2;

    OGMOutputStream();
    virtual ~OGMOutputStream();
    OGMOutputStream(const OGMOutputStream&) = delete;
    OGMOutputStream& operator=(const OGMOutputStream&) = delete;

    // Creates a stream in the video group (format must answer IKrellVideoFormat; a Theora stream timed by its
    // frame rate) or the audio group (IKrellAudioFormat; a Vorbis stream timed by its sample rate). The
    // format is only read. False for the data group, an unsuitable format or lack of memory.
    bool AddStream(int group, IUnknown* format);
    // Hands the codec-private header block to the group's current stream (the first one added): for Theora
    // (16-bit big-endian length, packet) entries, for Vorbis byte 2, two Xiph-laced sizes, three packets.
    bool SetCodecPrivate(int group, const BYTE* bytes, std::size_t length);
    // Whether the group has a stream that packets go to.
    bool HasStream(int group) const;

    // Creates the file (UTF-16 path), beside its name until Close; true when a file is open afterwards.
    bool Open(LPCOLESTR path);
    bool HasFile() const;
    // Writes the header pages of every stream: the first page of each stream (video first), then the
    // remaining header pages stream by stream. Each stream's last header page is held back until the first
    // data page leaves or the file is closed, so that a stream without data can end on it.
    bool WriteHeaders();
    // Submits one compressed unit (a compressed video frame for the video group, a media data object holding
    // one Vorbis packet for the audio group) to the group's current stream. A unit the handler makes no
    // packet of (a video frame without a key-frame flag) is skipped and still succeeds.
    bool WritePacket(int group, IKrellMediaData* media);
    // Ends every stream (its last page carries the end-of-stream flag), writes every page still held, in time
    // order, flushes and closes the file, which then takes its name. False when the file could not be
    // completed; the file and every page not yet written then stay, and Close may be called again while
    // CanFinish. Without a file, discards what is held and succeeds.
    bool Close();
    // Whether a failed Close may still succeed (no page was lost and the output did not fail for good).
    bool CanFinish() const;
    // Gives the file up: drops the pages not yet written and closes it without finishing it; whatever had
    // the file's name keeps it. The streams stay until ClearStreams.
    void Abandon();
    // The errno value behind the last failure of Open or Close, 0 when the system gave none.
    int SystemError() const { return pageWriter_.SystemError(); }
    // Destroys every stream of every group; the format lists stay.
    void ClearStreams();

    // The offered formats of a group: their count, and a new format object (one reference for the caller) or
    // null for an index out of range or an object that cannot be created.
    LONG GetFormatCount(int group) const;
    ComPtr<IUnknown> GetAvailableFormat(int group, LONG index) const;

  private:
    StreamGroup* Group(int group) const;

    std::array<std::unique_ptr<StreamGroup>, 3> groups_;
    OggFileWriter pageWriter_;
};
