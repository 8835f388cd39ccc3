// IKrellOGMFileExtension: what the component offers beyond IOGMFile3, on the same object (QueryInterface for
// IKrellOGMFileExtension::iid); the reference it gets counts on the object like any other. IOGMFile3 itself
// is unchanged; hosts that do not ask for this interface see the component exactly as before. The interface
// is reached through its vtable only: it has no dispatch identifiers and is not in the type library. New
// members are appended at the end, never inserted.
//
// What it gives, for the file open for reading:
// - the streams the file holds that are not read (skipped streams), with their codec names;
// - the comment headers of the tracks ("LANGUAGE=English", "TITLE=...", as the file stores them);
// - the cues of a text track (start, duration and text), read from the stored packets;
// - the stored packets of an audio track, one at a time, with their times, as the file holds them (the OGM
//   packet header taken off: an MP3 track gives its MPEG frames, AC3 its sync frames, PCM its samples, a
//   Vorbis track its Vorbis data packets);
// - each track's serial number, start time and codec name, each stream's position in the file, and the
//   main video's frame rate as a fraction;
// - SubtitlesOnDecodedVideo, off by default: while on, the selected text track (dataTrackNumber) is drawn on
//   decoded pictures too (ReadVideo from a codec or a decompressor, CompressedVideo off), as it always is on
//   uncompressed video.
// - IndexCacheEnabled, on by default: OpenFile keeps the catalogue and indexes of each file it scans in the
//   user's cache folder ($XDG_CACHE_HOME/krell-ogmfile3, or ~/.cache/krell-ogmfile3) and takes them from
//   there when the same, unchanged file is opened again instead of reading it through. What OpenFile and
//   the reading members give is the same either way; only the progress events may go from 0 straight to
//   the end.
// - OpenUndecodableVideo, off by default: while on, a file whose video no decoder takes opens anyway, for
//   its other streams and the stored video packets; VideoDecodable tells the host which kind it has.
//
// Tracks are numbered as IOGMFile3 numbers them: audio 0 .. audioTracksCount - 1, text 0 .. dataTracksCount
// - 1, video 0 (the main video stream). Times are double milliseconds, as everywhere at the interface.
//
// Results follow the component's conventions: S_OK with nothing (a count of 0, a null out pointer) when no
// file is open for reading or the file has no such track, 0x80040308 "Invalid argument." for a null out
// pointer, an unknown kind or an index past the end of a list, 0x80040302 "Memory error." when a result
// cannot be allocated; failures come with an error object on the calling thread. Texts are BSTRs owned by
// the caller (SysFreeString), byte arrays SAFEARRAYs of VT_UI1 owned by the caller (SafeArrayDestroy).
//
// Threads: every member takes the component mutex, as IOGMFile3's members do. The cues and comments are read
// from streams of their own, so none of these members moves the read positions of ReadVideo, ReadAudio or
// Seek.
#pragma once

#include "platform/bstr.h"
#include "platform/com_types.h"
#include "platform/safearray.h"
#include "platform/unknown.h"

// The kinds of damage the damage report lists.
enum KrellDamageKind : LONG {
    KrellDamageJunk = 0,             // bytes between pages, or before the first, that are no page
    KrellDamageChecksum = 1,         // a page whose checksum fails, passed over
    KrellDamageGranuleNotTaken = 2,  // pages whose granule positions were not taken as their times
    KrellDamageCutShort = 3,         // a stream whose last page the file cuts short
    KrellDamageSerialReused = 4,     // a stream begins again under a serial in use; the rest is not read
};

// The kinds of track the members take.
enum KrellTrackKind : LONG {
    KrellTrackVideo = 0,
    KrellTrackAudio = 1,
    KrellTrackText = 2,
};

struct IKrellOGMFileExtension : IUnknown {
    static constexpr IID iid{0x3C1B8E52, 0x6A0D, 0x4F7E, {0x9B, 0x21, 0xD4, 0x57, 0x0E, 0x88, 0xA3, 0x6C}};

    // The streams of the file open for reading that are not read: kinds this component does not decode (Opus,
    // FLAC, Speex, Kate, Skeleton, ...), a second video stream, streams whose identification header cannot be
    // used, and streams whose beginning-of-stream page the file lacks (a download cut short at its start);
    // GetSkippedStreamReason says which. In the order of their first pages. 0 when no file is open for
    // reading.
    virtual HRESULT get_skippedStreamsCount(LONG* count) = 0;
    // Skipped stream `index` (0 to count - 1): its serial number as stored (all 32 bits) and the name of its
    // codec ("Opus", "Skeleton", "unknown" when its first packet names none). `codec` receives a new string
    // that the caller frees with SysFreeString. A null pointer or an index outside the list is
    // "Invalid argument.".
    virtual HRESULT GetSkippedStream(LONG index, ULONG* serial, BSTR* codec) = 0;

    // The number of entries in the comment header of track `track` of `kind` (0 without one).
    virtual HRESULT GetTrackCommentCount(LONG kind, LONG track, LONG* count) = 0;
    // Entry `index` of that comment header, "NAME=value", decoded as UTF-8 (bytes that are not UTF-8 are
    // taken as Latin-1 characters).
    virtual HRESULT GetTrackComment(LONG kind, LONG track, LONG index, BSTR* comment) = 0;

    // The number of cues of text track `track`: its packets that carry text, in stored order. The empty
    // packets that clear the screen between subtitles are not cues.
    virtual HRESULT GetTextCueCount(LONG track, LONG* count) = 0;
    // Cue `index`: its start as the stream stores it (the granule position of its page, in milliseconds),
    // how long it lasts (the duration its length field gives; 0 when it has none) and its text up to the
    // first zero byte, decoded as UTF-8 or, when it is not UTF-8, as Latin-1. Line ends are as stored.
    virtual HRESULT GetTextCue(LONG track, LONG index, double* start, double* duration, BSTR* text) = 0;

    // The next stored packet of audio track `track` (each track has a position of its own, at its start after
    // OpenFile and after RewindStoredAudio). `*packet` is null at the end of the track. `start` and
    // `duration` are the packet's times as the page index knows them: where its page's time span begins and
    // how long it lasts (packets of one page share them; Vorbis packets get 0 for both). `granule` is the
    // granule position of the packet's page when the packet is the last one completed on it (the sample
    // count at its end, for Vorbis and for OGM audio), and -1 otherwise.
    virtual HRESULT ReadStoredAudioPacket(LONG track, SAFEARRAY** packet, double* start, double* duration,
                                          LONGLONG* granule) = 0;
    // Puts the stored-packet position of audio track `track` back at its start.
    virtual HRESULT RewindStoredAudio(LONG track) = 0;

    // Off (VARIANT_FALSE) by default and after every CreateInstance; kept across files.
    virtual HRESULT get_SubtitlesOnDecodedVideo(VARIANT_BOOL* enabled) = 0;
    virtual HRESULT put_SubtitlesOnDecodedVideo(VARIANT_BOOL enabled) = 0;

    // On (VARIANT_TRUE) after every CreateInstance; kept across files. Off: OpenFile neither reads nor
    // writes the index cache.
    virtual HRESULT get_IndexCacheEnabled(VARIANT_BOOL* enabled) = 0;
    virtual HRESULT put_IndexCacheEnabled(VARIANT_BOOL enabled) = 0;
    // Gives up the file being written (Status 2), for a host whose work was cancelled: the encoders are ended
    // without taking what they still hold, no further page is written, the file is closed and removed, and
    // whatever had its name (an existing file) stays as it was; Status becomes 0. An output that is not a
    // regular file (a pipe, a device) keeps what it was given. S_OK and nothing else while closed (Status 0);
    // "Invalid operation." while a file is open for reading.
    virtual HRESULT AbandonFile() = 0;
    // Each stream as a stream of the file, for hosts that list them beside other tools' views.
    //
    // Track `track` of `kind`: its serial number as stored (all 32 bits), the time of its first frame,
    // sample or cue in milliseconds, where the stream's granules put it (0 for a stream that starts with the
    // file; the time ReadVideo gives the first picture), and the name libavcodec gives its codec ("mpeg4",
    // "h264", "rawvideo", "theora", "vorbis", "mp3", "ac3", "pcm_s16le", "adpcm_ms", "text"; "unknown" when
    // libavcodec has no codec for the FOURCC or wave format tag). `codec` receives a new string that the
    // caller frees with SysFreeString. A null pointer or a track that does not exist is "Invalid argument.".
    virtual HRESULT GetTrackStream(LONG kind, LONG track, ULONG* serial, double* start, BSTR* codec) = 0;
    // The position of the stream `serial` among the streams of the file, skipped streams included, in the
    // order of their beginning-of-stream pages, from 0 (the order in which ffprobe numbers them). A serial
    // that no stream of the file has is "Invalid argument.".
    virtual HRESULT GetStreamIndex(ULONG serial, LONG* index) = 0;
    // The frame rate of the main video as its stream header stores it, as a fraction in lowest terms: a
    // Theora header's own fraction (30000/1001), for OGM video 10 000 000 over the frame's length in 100-ns
    // units (25/1 for 400000). 0/0 without a main video.
    virtual HRESULT GetVideoFrameRate(LONG* numerator, LONG* denominator) = 0;

    // Off (VARIANT_FALSE) after every CreateInstance; kept across files. Off: OpenFile of a file whose main
    // video stream nothing here decodes (a FOURCC without a decoder) fails with "Video format
    // unsupported.", as IOGMFile3 always does. On: such a file opens; its video format, duration and the
    // other streams are published as for any file, ReadVideo with CompressedVideo on gives the stored
    // packets (Seek and SkipVideo move over them), and ReadVideo with CompressedVideo off fails with
    // "Video format unsupported." (no picture can be made).
    virtual HRESULT get_OpenUndecodableVideo(VARIANT_BOOL* enabled) = 0;
    virtual HRESULT put_OpenUndecodableVideo(VARIANT_BOOL enabled) = 0;
    // Whether ReadVideo can give pictures of the open file's video: VARIANT_FALSE for video opened through
    // OpenUndecodableVideo, and when no file with video is open for reading.
    virtual HRESULT get_VideoDecodable(VARIANT_BOOL* decodable) = 0;

    // The damage report of the file open for reading: what the scan passed over or did not take. A sound
    // file has none; a file with damage still opens and reads as far as it is sound. Only the first 64
    // entries, in file order, are listed; the totals count all. 0 when no file is open for reading.
    virtual HRESULT get_damageEntryCount(LONG* count) = 0;
    // Entry `index` (0 to count - 1): its kind (KrellDamageKind), its file offset, the serial number of its
    // stream (-1 for junk, which belongs to none), the time in milliseconds where the stream stood (-1 when
    // not known) and a short English description ("a page of 4096 bytes failed its checksum"), which the
    // caller frees with SysFreeString.
    virtual HRESULT GetDamageEntry(LONG index, LONG* kind, LONGLONG* offset, LONGLONG* serial, double* time,
                                   BSTR* description) = 0;
    // Over the whole file, how often damage of `kind` occurred and what it spans: bytes for junk, checksum
    // failures and cut streams, pages for granules not taken.
    virtual HRESULT GetDamageTotal(LONG kind, LONGLONG* count, LONGLONG* amount) = 0;

    // Why skipped stream `index` (as GetSkippedStream numbers them) is not read, as a short English text for
    // users: "a kind of stream that is not read", "a second video stream", "video header names no frame
    // rate", "audio header names no channels", ... `reason` receives a new string that the caller frees with
    // SysFreeString. A null pointer or an index outside the list is "Invalid argument.".
    virtual HRESULT GetSkippedStreamReason(LONG index, BSTR* reason) = 0;

    // Link `link` (from 1) of audio track `track` when the track is chained (Opus links of one layout, one
    // after another, that play on as one track; link 0 is the track's own stream): the link's serial number
    // and how many packets of the track come before the link's first header packet, the header packets of
    // the links before it included. S_FALSE with both 0 when the track has no such link. A null pointer or
    // a track that does not exist is "Invalid argument.".
    virtual HRESULT GetAudioTrackLink(LONG track, LONG link, ULONG* serial, LONGLONG* packetsBefore) = 0;
};
