// ReadSession: what reading an open file needs, owned in one place. The component object (COGMFile3) holds
// one session, sets it up when a file is opened for reading and forwards its reading members to it
// (ReadVideo, ReadAudio, ReadAudioSamples, Seek, SkipVideo, SkipAudio, the track switches' repositioning).
//
// The session owns the reader and its catalogue, the track values reading follows, the frame lookahead
// (frameQueue), the audio carry buffer, the subtitle state, the read positions (videoCurrentTime,
// audioCurrentTime), the packet-time model (lastPacketTime), the pending marks (discontinuityPending,
// decoderResetPending), the drain and skipping flags, and the decoding path chosen at open
// (delivery/video_decoding_path.h), through which reading, seeking and skipping all go.
//
// The properties the writing half shares (Status, videoPresent, audioPresent, CompressedVideo,
// CompressedAudio, the video codec and video format objects) stay the component's; the session is given
// references to them at construction and only reads them. Failures are reported through the ErrorReporter
// handed in, with the codes of delivery/krell_errors.h.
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
#include "platform/com_ptr.h"
#include "platform/win_media_types.h"

// The component's properties that reading follows and writing shares; owned by the component object.
struct ReadSessionProperties {
    const LONG& Status;  // 0 closed, 1 open for reading, 2 open for writing
    const VARIANT_BOOL& videoPresent;
    const VARIANT_BOOL& audioPresent;
    const VARIANT_BOOL& CompressedVideo;
    const VARIANT_BOOL& CompressedAudio;
    const ComPtr<IKrellVideoFormat>& videoFormat;
    const ComPtr<IKrellVideoCodec>& videoCodec;
};

class ReadSession {
  public:
    ReadSession(const ErrorReporter& errors, const ReadSessionProperties& properties);
    ~ReadSession();
    ReadSession(const ReadSession&) = delete;
    ReadSession& operator=(const ReadSession&) = delete;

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

    // The decoding path chosen at open for this file's video, and whether it is the video codec object's;
    // replaces the path of an earlier file.
    void UseDecodingPath(std::unique_ptr<VideoDecodingPath> path, bool codecStream);

    // Audio.
    WORD audioChannels = 0;
    DWORD audioSampleRate = 0;
    WORD audioBitsPerSample = 0;  // 16 when the track gives none
    double audioDuration = 0.0;   // milliseconds
    double audioCurrentTime = 0.0;
    // The sample frame of the track the next delivered sample is (counted from the stream's start, as its
    // granules count).
    std::int64_t audioSamplePosition = 0;
    ComPtr<IKrellAudioDecoder> audioDecoder;

    // Video.
    double videoDuration = 0.0;  // milliseconds
    double videoCurrentTime = 0.0;
    bool discontinuityPending = true;
    VARIANT_BOOL decoderResetPending = VARIANT_FALSE;

    // Text.
    VARIANT_BOOL textTrackActive = VARIANT_FALSE;
    // The text track is drawn on decoded pictures too, not only on uncompressed video (off by default).
    bool subtitlesOnDecodedVideo = false;
    ComPtr<IKrellTextOverlay> textOverlay;

    // Decoding, as the open prepared it.
    bool rawVideo = false;
    // The video is read for its stored packets only: nothing decodes it (the host asked for such files to
    // open). ReadVideo then refuses to make pictures.
    bool videoUndecodable = false;
    // The header is a packed structure: aligned here so that its fields sit at their natural alignment.
    alignas(8) BITMAPINFOHEADER inputHeader{};

    // The file being read: the reader exists from OpenFile creating it until Close (or a failed OpenFile)
    // destroys it; the catalogue is the one the reader's scan filled.
    std::unique_ptr<COgm> reader;
    OgmMediaInfo mediaInfo;

  private:
    friend class COGMFile3TestPeer;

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
    void SetText(const std::u16string& text, LONG time, LONG delay);

    const ErrorReporter& errors_;
    const LONG& Status;
    const VARIANT_BOOL& videoPresent;
    const VARIANT_BOOL& audioPresent;
    const VARIANT_BOOL& CompressedVideo;
    const VARIANT_BOOL& CompressedAudio;
    const ComPtr<IKrellVideoFormat>& videoFormat;
    const ComPtr<IKrellVideoCodec>& videoCodec;

    // Decoded samples waiting to be delivered: the vector's size is the allocated size, the first
    // audioSamplesUsed bytes are valid.
    std::vector<BYTE> audioSamples;
    DWORD audioSamplesUsed = 0;

    std::deque<ComPtr<IUnknown>> frameQueue;  // owns one reference per entry
    double lastPacketTime = 0.0;              // start (ms) given to the last video packet read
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
