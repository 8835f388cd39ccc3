// ReadSession: what reading an open file needs, owned in one place. The component object (COGMFile3) holds
// one session and forwards its reading members to it (ReadVideo, ReadAudio, ReadAudioSamples, Seek,
// SkipVideo, SkipAudio, the track switches' repositioning).
//
// The session opens itself on a file (Open scans it, SelectAudioTrack and SelectTextTrack choose the tracks,
// OpenVideo describes the video and chooses its decoding path), and owns the reader and its catalogue, the
// track values reading follows, the frame lookahead (frameQueue), the audio carry buffer, the subtitle
// state, the read positions (videoCurrentTime, audioCurrentTime), the packet-time model (lastPacketTime), the
// pending marks (discontinuityPending, decoderResetPending), the drain and skipping flags, and the decoding
// path (delivery/video_decoding_path.h), through which reading, seeking and skipping all go. Its state is
// its own: others read it through the accessors below.
//
// The properties the writing half shares or the component publishes (Status, videoPresent, audioPresent,
// CompressedVideo, CompressedAudio, the video codec and video format objects, the durations) stay the
// component's; the session is given
// references to them at construction and only reads them (OpenVideo describes the stream on the video
// format it is handed). Failures are reported through the ErrorReporter handed in, with the codes of
// delivery/krell_errors.h.
//
// Threads: the session takes no lock; every call runs under the component mutex its caller holds.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "delivery/error_reporter.h"
#include "delivery/text_cues.h"
#include "delivery/video_decoding_path.h"
#include "media_objects/codecs.h"
#include "media_objects/color_space.h"
#include "media_objects/media_data.h"
#include "media_objects/media_format.h"
#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_media_info.h"
#include "ogg_reader/parse_progress_sink.h"
#include "platform/com_ptr.h"
#include "platform/win_media_types.h"

// A video packet read and timed but not yet given to the decoding path: its bytes copied.
struct HeldVideoPacket {
    std::vector<BYTE> bytes;
    bool key = false;
    double time = 0.0;
    double end = 0.0;
};

// The component's properties that reading follows: some the writing half shares, the durations the component
// publishes; owned by the component object.
struct ReadSessionProperties {
    const LONG& Status;  // 0 closed, 1 open for reading, 2 open for writing
    const VARIANT_BOOL& videoPresent;
    const VARIANT_BOOL& audioPresent;
    const VARIANT_BOOL& CompressedVideo;
    const VARIANT_BOOL& CompressedAudio;
    const ComPtr<IKrellVideoFormat>& videoFormat;
    const ComPtr<IKrellVideoCodec>& videoCodec;
    // The durations (milliseconds) the component publishes from the catalogue: reading ends the video
    // there and a seek past the audio's end stops there.
    const double& videoDuration;
    const double& audioDuration;
};

class ReadSession {
  public:
    ReadSession(const ErrorReporter& errors, const ReadSessionProperties& properties);
    ~ReadSession();
    ReadSession(const ReadSession&) = delete;
    ReadSession& operator=(const ReadSession&) = delete;

    // Creates the media objects reading needs (the audio decoder, the text overlay); false when one is
    // missing.
    bool CreateMediaObjects();

    // Opening a file, in this order: Open, SelectAudioTrack, OpenVideo, SelectTextTrack.
    // Opens `fileName` and scans it, reporting progress to `progress` (which may cancel); with `indexCache`
    // the scan's indexes are taken from and kept in the user's cache folder. Forgets the decoding path and
    // the catalogue of an earlier file first. On failure the error is reported and no reader is left.
    HRESULT Open(const std::string& fileName, bool indexCache, ParseProgressSink* progress);
    // Open's scan is running (its progress sink may call back into the component).
    bool Opening() const { return opening; }
    // Makes audio track `track` of the open file the one read: the decoder is set up for its format and the
    // reader selects it (a track the decoder refuses leaves the reader on its earlier track). False, with
    // nothing changed, when no file with audio is open.
    bool SelectAudioTrack(std::uint32_t track);
    // Describes the open file's video stream on `format` (the published video format; for a Theora stream
    // the Theora format object carrying its headers takes its place) and chooses its decoding path: copied,
    // the video codec object, or an installed Video-for-Windows decompressor; with `storedPacketsOnly`, a
    // stream nothing decodes is opened for its stored packets. `*present` tells whether the file has video.
    // On failure the error is reported and the reader is gone.
    HRESULT OpenVideo(ComPtr<IKrellVideoFormat>& format, bool storedPacketsOnly, bool* present);
    // Selects text track `track` (a number equal to the count keeps the reader's current one); a negative
    // number turns the text track off.
    void SelectTextTrack(LONG track);

    // The reading members, with the behaviour and results of the component's members of the same names.
    HRESULT ReadVideo(IUnknown** video);
    HRESULT ReadAudio(double duration, IUnknown** audio);
    HRESULT ReadAudioSamples(LONG samples, IUnknown** audio);
    HRESULT Seek(double time);
    HRESULT SkipVideo(double time);
    HRESULT SkipAudio(double time);
    // The audio and text repositioning of a seek, also used by the track setters.
    void RepositionAudio(double time);
    void RepositionText();

    // The reading half of CloseFile: the reader, the decoding path and the delivery state go; the read
    // positions return to 0.
    void Close();
    // Lets go of every media object and buffer; the session is not used again.
    void Release();

    // The file being read: the reader exists from Open until Close (or a failed open); null otherwise. The
    // catalogue is the one the reader's scan filled.
    const COgm* Reader() const { return reader.get(); }
    const OgmMediaInfo& MediaInfo() const { return mediaInfo; }

    // The read positions (milliseconds).
    double VideoCurrentTime() const { return videoCurrentTime; }
    double AudioCurrentTime() const { return audioCurrentTime; }

    // The selected audio track's format as reading delivers it.
    WORD AudioChannels() const { return audioChannels; }
    DWORD AudioSampleRate() const { return audioSampleRate; }
    WORD AudioBitsPerSample() const { return audioBitsPerSample; }

    // What the open prepared: the stream header, whether the pictures are copied from the packets, whether
    // the video is read for its stored packets only, the decoding path (null without video), whether a text
    // track is selected.
    const BITMAPINFOHEADER& InputHeader() const { return inputHeader; }
    bool RawVideo() const { return rawVideo; }
    bool VideoUndecodable() const { return videoUndecodable; }
    const VideoDecodingPath* PicturePath() const { return picturePath.get(); }
    bool TextTrackActive() const { return textTrackActive == VARIANT_TRUE; }

    // The text track is drawn on decoded pictures too, not only on uncompressed video (off by default).
    bool SubtitlesOnDecodedVideo() const { return subtitlesOnDecodedVideo; }
    void SetSubtitlesOnDecodedVideo(bool on) { subtitlesOnDecodedVideo = on; }

    // The delivery state as it stands: the next frame is marked a discontinuity, the next packet tells the
    // decoder to start afresh, the start (ms) given to the last video packet read, the video packets read
    // since the file was opened (empty ones included), the frames waiting in the lookahead, the decoded
    // audio bytes carried to the next request.
    bool DiscontinuityPending() const { return discontinuityPending; }
    bool DecoderResetPending() const { return decoderResetPending == VARIANT_TRUE; }
    double LastPacketTime() const { return lastPacketTime; }
    std::uint64_t VideoPacketsRead() const { return videoPacketsRead; }
    // A video packet was read to end the frame before it and waits undecoded for the next read.
    bool VideoPacketHeldBack() const { return heldVideoPacket.has_value(); }
    DWORD CarriedAudioBytes() const { return audioSamplesUsed; }

  private:
    // The decoding path chosen at open for this file's video, and whether it is the video codec object's;
    // replaces the path of an earlier file.
    void UseDecodingPath(std::unique_ptr<VideoDecodingPath> path, bool codecStream);
    // The decoding path of the stream OpenVideo described on `format`; an internal error number (0, 2 or 5).
    int ChooseDecodingPath(ComPtr<IKrellVideoFormat>& format);
    // The raw copy path for the input header.
    void UseRawCopy();
    // Opens the video for its stored packets only; a memory error or none.
    int UseStoredVideoPackets(IKrellVideoFormat* format);

    HRESULT ReportError(const KrellError& error) const { return errors_.ReportError(error); }
    // The path packets go through now: the compressed path while CompressedVideo is on, else the one chosen
    // at open; null before a file with video is open.
    VideoDecodingPath* ActivePath() const;

    // The video read path: one frame of lookahead in frameQueue, frames built from packets.
    ComPtr<IKrellMediaData> TakeNextFrame();
    // Decodes until frameQueue holds the next frame and the one after it, which gives the next frame its
    // duration; false when the stream ended first.
    bool FillLookahead();
    DecodedFrame DecodeNextFrame();
    // Where the path gives the picture after the head from the next packet (the end of a seek): ends the head
    // where the packet in heldVideoPacket starts, reading it first when it has not been, so that the seek
    // decodes nothing past its target. False when the path cannot tell, or no packet is left.
    bool HoldNextPacketForHead();
    // Reads the next video packet with a frame into heldVideoPacket, its slots counted; false at the end.
    bool ReadAheadVideoPacket();
    // The start (ms) of the video packet just read, from the packet-time model; moves the count on by the
    // slots the packet covers.
    double TakeVideoSlots();
    // The last picture of the stream lasts to the end of the last packet's slots (repeats and a duration
    // field included) unless it has a duration already.
    void LastPictureLastsItsSlots(IKrellMediaData* frame) const;
    // Once the packets have run out: the pictures the decoding path still holds, one per call.
    DecodedFrame DrainDecodingPath();
    // The black picture that pads the end of the track, of the stream's picture size and colour code.
    ComPtr<IKrellUncompressedVideoFrame> MakeBlankFrame();
    // 1000 / frame rate of the video format; 0 when the format gives no usable rate.
    double NominalFrameDuration() const;

    // The audio read path: the next chunk of the current track, decoded unless CompressedAudio is set.
    HRESULT NextAudioChunk(ComPtr<IKrellMediaData>* chunk);
    // The next stored bytes of the current track: a slice of its byte stream copied into `buffer`, or for a
    // track decoded in whole packets the next packet (in the reader's memory, valid until its next read).
    // Empty at the end of the track.
    std::span<const BYTE> NextStoredAudio(std::span<BYTE> buffer);
    // A request of `samples` sample frames in compressed mode: the stored bytes as they are, behind the
    // track's wave format.
    HRESULT ReadStoredAudio(LONG samples, IUnknown** audio);
    // Sample frames from the read position to the end of a decoded Vorbis track (its last granule);
    // unbounded for every other track and in compressed mode.
    std::size_t SamplesLeftInTrack() const;
    // Places a decoded chunk in the track: drops what lies before audioDropBefore and moves the read
    // position to audio that begins later than it stands. False when nothing of the chunk is left.
    bool PlaceDecodedChunk(IKrellMediaData* chunk);
    // The decoder is about to take the packets of link `link` of the current track; `atLinkStart`: from
    // the link's first data packet on, which a fresh decoder state takes, its start trimmed.
    void EnterAudioLink(std::size_t link, bool atLinkStart);
    // The header in front of delivered PCM: 18 bytes (WAVE_FORMAT_PCM, up to 2 channels) or 40 bytes
    // (WAVE_FORMAT_EXTENSIBLE); its cbSize says which.
    WAVEFORMATEXTENSIBLE BuildPcmHeader() const;

    // Seeking: the video part of Seek.
    HRESULT SeekVideoTo(double time);
    // The start, in the reader's units, of the first frame in frameQueue; the lowest value when none.
    std::int64_t FirstQueuedStart() const;
    // After CompressedVideo was switched since the frames in flight were made: reading starts again, as a
    // seek does, at the position reached, so that the next frame is of the new kind.
    HRESULT FollowCompressedVideoSwitch();
    // The video codec's discard control while it decodes the pictures ReadVideo delivers; null otherwise.
    ComPtr<IKrellVideoCodecDiscard> PictureDiscard() const;
    // Gives the frames waiting in frameQueue that the codec handed out without pixels their pixels back.
    void RestoreDiscardedPictures(IKrellVideoCodecDiscard* discard);

    // The subtitle overlay: draws the cue on screen during the frame's display interval [timeStamp,
    // timeStamp + duration) (ms) onto it; nothing when there is none.
    void ApplySubtitle(IKrellUncompressedVideoFrame* frame, double timeStamp, double duration);
    // Reads the cues of the current text track, once per track.
    void LoadOverlayCues();

    const ErrorReporter& errors_;
    const LONG& Status;
    const VARIANT_BOOL& videoPresent;
    const VARIANT_BOOL& audioPresent;
    const VARIANT_BOOL& CompressedVideo;
    const VARIANT_BOOL& CompressedAudio;
    const ComPtr<IKrellVideoFormat>& videoFormat;
    const ComPtr<IKrellVideoCodec>& videoCodec;
    const double& videoDuration;
    const double& audioDuration;

    // Audio.
    WORD audioChannels = 0;
    DWORD audioSampleRate = 0;
    WORD audioBitsPerSample = 0;  // 16 when the track gives none
    double audioCurrentTime = 0.0;
    // The sample frame of the track the next delivered sample is (counted from the stream's start, as its
    // granules count).
    std::int64_t audioSamplePosition = 0;
    ComPtr<IKrellAudioDecoder> audioDecoder;

    // Video.
    double videoCurrentTime = 0.0;
    bool discontinuityPending = true;
    VARIANT_BOOL decoderResetPending = VARIANT_FALSE;

    // Text.
    VARIANT_BOOL textTrackActive = VARIANT_FALSE;
    bool subtitlesOnDecodedVideo = false;
    ComPtr<IKrellTextOverlay> textOverlay;

    // Decoding, as the open prepared it.
    bool rawVideo = false;
    // ReadVideo refuses to make pictures of video read for its stored packets only.
    bool videoUndecodable = false;
    // The header is a packed structure: aligned here so that its fields sit at their natural alignment.
    alignas(8) BITMAPINFOHEADER inputHeader{};

    std::unique_ptr<COgm> reader;
    OgmMediaInfo mediaInfo;
    bool opening = false;  // Open's scan is running

    // Decoded samples waiting to be delivered: the vector's size is the allocated size, the first
    // audioSamplesUsed bytes are valid.
    std::vector<BYTE> audioSamples;
    DWORD audioSamplesUsed = 0;

    std::deque<ComPtr<IUnknown>> frameQueue;  // owns one reference per entry
    // The packet read after the one holding the picture a skip ends at, to end that picture; decoded first
    // by the next read.
    std::optional<HeldVideoPacket> heldVideoPacket;
    double lastPacketTime = 0.0;  // start (ms) given to the last video packet read
    // The packet-time model's count: the display slot the next video packet starts at; none until reading
    // anchors it (at the start of the stream, and again after each seek).
    std::optional<std::int64_t> nextVideoSlot;
    double videoPacketsEnd = 0.0;  // end (ms) of the slots of the last video packet read
    // Video packets the reader has handed out since the file was opened, empty ones included.
    std::uint64_t videoPacketsRead = 0;
    ULONG pictureColor = kColorRgb24;  // colour code of the pictures delivered last (24-bit RGB before any)
    bool skippingVideo = false;
    // The end of the stream has been given to the audio decoder (cleared when data comes again, and by a
    // reposition), so that it drains once.
    bool audioDecoderDrained = false;
    // Decoded audio placed in the track: the sample frame of the next sample the decoder gives, the sample
    // before which decoded samples are dropped (a reposition decodes from before its target), and whether
    // the next decoded chunk may still move the position, by where the decoder says it lies.
    std::int64_t decodedSamplePosition = 0;
    std::optional<std::int64_t> audioDropBefore;
    bool audioPositionPending = true;
    // Reading has not been repositioned since the file was opened: the decoder starts at the stream's first
    // packet.
    bool audioFromStreamStart = true;
    // The link of a chained track whose packets the decoder takes (none again after a reposition), where
    // that link's samples end in the track (none for the last), and the header of its chunks (empty for
    // the first link, whose chunks carry the track's own).
    std::optional<std::size_t> audioLink;
    std::optional<std::int64_t> audioLinkEnd;
    std::vector<BYTE> audioLinkFormat;

    // The cues of the text track the overlay draws, by start time, read for the track of that serial.
    std::vector<TextCue> overlayCues;
    bool overlayCuesLoaded = false;
    std::optional<std::int32_t> overlayCuesSerial;
    std::optional<std::size_t> overlayOpenCue;  // the cue shown to the end of the video, if any
    double overlayLongestCue = 0.0;             // the longest span of the others (ms)

    // The path that made the frames in flight (the lookahead, the codec's state); null before the first
    // read of a file.
    const VideoDecodingPath* readPath = nullptr;
    std::unique_ptr<VideoDecodingPath> picturePath;
    std::unique_ptr<VideoDecodingPath>
        compressedPath;  // stands in for picturePath while CompressedVideo is on
};
