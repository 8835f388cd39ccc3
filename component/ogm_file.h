// COGMFile3: the component object. A host drives it through IOGMFile3 (IDispatch-based, dual) to read an Ogg
// file (OpenFile, then the Read*/Seek*/Skip* members) or to write one (CreateVideoFile, Write*, CloseFile),
// never both at once, and listens to ProcessVideoFile through the _IOGMFile3Events connection point.
//
// Threads: every interface member except the four ExtraData/ExtraDataEnabled accessors holds the component
// mutex for its whole run. The mutex is recursive, so members may call each other (and event sinks may call
// back) on the thread that holds it; other threads wait. Internal operations run under the caller's hold.
//
// Ownership: media objects are held by ComPtr; an object handed to the host is a new reference. The reader
// exists from OpenFile creating it until CloseFile (or a failed OpenFile) destroys it.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "component/krell_atl_error.h"
#include "component/ogm_file_extension.h"
#include "component/ogm_file_interface.h"
#include "media_objects/codecs.h"
#include "media_objects/media_data.h"
#include "media_objects/media_format.h"
#include "ogg_reader/ogm_media_info.h"
#include "ogg_reader/parse_progress_sink.h"
#include "ogm_writer/ogm_output_stream.h"
#include "platform/class_info.h"
#include "platform/com_ptr.h"
#include "platform/connection_point.h"
#include "platform/error_info.h"
#include "platform/vfw.h"
#include "platform/win_media_types.h"

class COgm;

class COGMFile3 : public IOGMFile3,
                  public IKrellOGMFileExtension,
                  public CKrellATLError,
                  public IConnectionPointContainer,
                  public IProvideClassInfo2,
                  public ISupportErrorInfo,
                  public ParseProgressSink {
  public:
    // Creates an object and runs FinalConstruct. With `outer` the object is aggregated: `riid` must then be
    // IID_IUnknown and the result is the object's own (non-delegating) IUnknown. On failure nothing is left.
    static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object);

    COGMFile3(const COGMFile3&) = delete;
    COGMFile3& operator=(const COGMFile3&) = delete;

    // IUnknown: passed to the controlling unknown (the outer object when aggregated).
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IDispatch, served from the static description of IOGMFile3 (component/dispatch_description.h).
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    HRESULT Invoke(DISPID memberId, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override;

    // IKrellVideoFileTemplate, in vtable order.
    HRESULT get_Status(LONG* status) override;
    HRESULT OpenFile(BSTR fileName) override;
    HRESULT CreateVideoFile(BSTR fileName) override;
    HRESULT CloseFile() override;
    HRESULT SetAdditionalParam(BSTR paramName, VARIANT paramValue) override;
    HRESULT GetAdditionalParam(BSTR paramName, VARIANT* paramValue) override;
    HRESULT ReadVideo(IUnknown** video) override;
    HRESULT ReadAudio(double duration, IUnknown** audio) override;
    HRESULT ReadAudioSamples(LONG samples, IUnknown** audio) override;
    HRESULT ReadData(IUnknown** data) override;
    HRESULT WriteVideo(IUnknown* video) override;
    HRESULT WriteAudio(IUnknown* audio) override;
    HRESULT WriteData(IUnknown* data) override;
    HRESULT get_SeekEnabled(VARIANT_BOOL* enabled) override;
    HRESULT get_SeekMode(LONG* mode) override;
    HRESULT put_SeekMode(LONG mode) override;
    HRESULT Seek(double time) override;
    HRESULT SkipVideo(double time) override;
    HRESULT SkipAudio(double time) override;
    HRESULT SkipData(double time) override;
    HRESULT get_CompressedVideo(VARIANT_BOOL* compressed) override;
    HRESULT put_CompressedVideo(VARIANT_BOOL compressed) override;
    HRESULT get_CompressedAudio(VARIANT_BOOL* compressed) override;
    HRESULT put_CompressedAudio(VARIANT_BOOL compressed) override;
    HRESULT get_CompressedData(VARIANT_BOOL* compressed) override;
    HRESULT put_CompressedData(VARIANT_BOOL compressed) override;
    HRESULT get_videoFormat(IUnknown** format) override;
    HRESULT put_videoFormat(IUnknown* format) override;
    HRESULT get_audioFormat(IUnknown** format) override;
    HRESULT put_audioFormat(IUnknown* format) override;
    HRESULT get_dataFormat(IUnknown** format) override;
    HRESULT put_dataFormat(IUnknown* format) override;
    HRESULT get_videoCurrentTime(double* time) override;
    HRESULT get_audioCurrentTime(double* time) override;
    HRESULT get_dataCurrentTime(double* time) override;
    HRESULT get_videoDuration(double* duration) override;
    HRESULT get_audioDuration(double* duration) override;
    HRESULT get_dataDuration(double* duration) override;
    HRESULT get_videoTracksCount(LONG* count) override;
    HRESULT put_videoTracksCount(LONG count) override;
    HRESULT get_audioTracksCount(LONG* count) override;
    HRESULT put_audioTracksCount(LONG count) override;
    HRESULT get_dataTracksCount(LONG* count) override;
    HRESULT put_dataTracksCount(LONG count) override;
    HRESULT get_videoTrackNumber(LONG* number) override;
    HRESULT put_videoTrackNumber(LONG number) override;
    HRESULT get_audioTrackNumber(LONG* number) override;
    HRESULT put_audioTrackNumber(LONG number) override;
    HRESULT get_dataTrackNumber(LONG* number) override;
    HRESULT put_dataTrackNumber(LONG number) override;
    HRESULT get_availableVideoFormatsCount(LONG* count) override;
    HRESULT get_availableVideoFormat(LONG index, IUnknown** format) override;
    HRESULT get_availableAudioFormatsCount(LONG* count) override;
    HRESULT get_availableAudioFormat(LONG index, IUnknown** format) override;
    HRESULT get_availableDataFormatsCount(LONG* count) override;
    HRESULT get_availableDataFormat(LONG index, IUnknown** format) override;
    HRESULT get_VideoFrameTrasformFilter(IUnknown** filter) override;
    HRESULT get_ExtraData(IUnknown** data) override;
    HRESULT put_ExtraData(IUnknown* data) override;
    HRESULT get_ExtraDataEnabled(VARIANT_BOOL* enabled) override;
    HRESULT put_ExtraDataEnabled(VARIANT_BOOL enabled) override;

    // IKrellOGMFileExtension (component/ogm_file_extension.h).
    HRESULT get_skippedStreamsCount(LONG* count) override;
    HRESULT GetSkippedStream(LONG index, ULONG* serial, BSTR* codec) override;

    // The writing path's submission of one compressed unit to the output side (called through the vtable by
    // WriteVideo, WriteAudio and CloseFile).
    virtual HRESULT WriteVideoPacket(IKrellCompressedVideoFrame* frame);
    virtual HRESULT WriteAudioPacket(IKrellCompressedAudioData* packet);

    virtual ~COGMFile3();

    // IConnectionPointContainer: _IOGMFile3Events (fired) and IPropertyNotifySink (never fired).
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

    // IProvideClassInfo2: the coclass description; the default source is _IOGMFile3Events.
    HRESULT GetClassInfo(ITypeInfo** info) override;
    HRESULT GetGUID(DWORD guidKind, GUID* guid) override;

    // ISupportErrorInfo: S_OK for IOGMFile3 and IKrellOGMFileExtension.
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  private:
    friend class COGMFile3TestPeer;

    // The object's own IUnknown: it holds the reference count and answers the interface map. When the object
    // is not aggregated it is also the controlling unknown.
    class InnerUnknown final : public IUnknown {
      public:
        explicit InnerUnknown(COGMFile3* owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID riid, void** object) override;
        ULONG AddRef() override;
        ULONG Release() override;

      private:
        COGMFile3* owner_;
    };

    // What DecodeNextFrame gives: `more` false when the stream has ended; `frame` may be empty either way.
    struct DecodedFrame {
        bool more = false;
        ComPtr<IKrellMediaData> frame;
    };

    explicit COGMFile3(IUnknown* outer);
    // Creates the media objects; "Control not installed." when one is missing.
    HRESULT FinalConstruct();
    // Closes what is open and releases everything; runs once, before the destructor.
    void FinalRelease();
    void* FindInterface(REFIID riid);
    void FreeDecompressorBuffer();

    // ParseProgressSink: raises ProcessVideoFile(ID, Percent, Cancel) on every advised sink in list order.
    // Runs under the caller's hold of the mutex; returns the last sink failure or S_OK.
    HRESULT FireProcessVideoFile(LONG id, LONG percent, SHORT* cancel) override;

    // Track selection (opening, and the track-number setters).
    void SetupAudioTrack();
    void SetupTextTrack();
    // The reading half of CloseFile: the reader, the decoding path and the delivery state go; the read
    // positions return to 0. Leaves Status to the caller.
    void CloseReading();
    // Video decoder choice; returns an internal error number (0, 2 or 5).
    int SetupVideoDecoder();
    // The first installed Video-for-Windows decompressor that takes `input`, opened and begun; fills
    // outputHeader. Null when none does.
    HIC FindDecompressor(BITMAPINFOHEADER* input);
    // Maps decompressorBuffer with `size` bytes; null on failure (then nothing is mapped).
    BYTE* CreateDecompressorBuffer(DWORD size);

    // The video read path: one frame of lookahead in frameQueue, frames built from packets.
    ComPtr<IKrellMediaData> TakeNextFrame();
    DecodedFrame DecodeNextFrame();
    // One packet through the path prepared at open (raw copy, Video-for-Windows decompressor, video codec
    // object). Nothing when the packet gives no frame and reading goes on with the next packet; a result
    // without a frame ends the stream.
    std::optional<DecodedFrame> CopyRawPicture(const BYTE* data, std::uint32_t size, double time);
    std::optional<DecodedFrame> DecompressPacket(const BYTE* data, std::uint32_t size, bool key, double time);
    std::optional<DecodedFrame> DecodeCompressedPacket(const BYTE* data, std::uint32_t size, bool key,
                                                       double time);
    // A picture frame of the stream (colour code, size, the stream's aspect, time stamp) with its buffer.
    ComPtr<IKrellUncompressedVideoFrame> NewStreamPicture(ULONG color, LONG width, LONG height, double time);
    // Once the packets have run out: the pictures the video codec still holds, one per call.
    DecodedFrame DrainVideoCodec();
    // The zeroed 24-bit picture that pads the end of the track, of the stream's picture size.
    ComPtr<IKrellUncompressedVideoFrame> MakeBlankFrame();
    // 1000 / frame rate of the video format; 0 when the format gives no usable rate.
    double NominalFrameDuration() const;

    // The audio read path: the next chunk of the current track, decoded unless CompressedAudio is set.
    HRESULT NextAudioChunk(ComPtr<IKrellMediaData>* chunk);
    // The header in front of delivered PCM: 18 bytes (WAVE_FORMAT_PCM, up to 2 channels) or 40 bytes
    // (WAVE_FORMAT_EXTENSIBLE); its cbSize says which.
    WAVEFORMATEXTENSIBLE BuildPcmHeader() const;
    static DWORD DefaultChannelMask(WORD channels);

    // Seeking: the video part of Seek, and the audio and text repositioning also used by the track setters.
    HRESULT SeekVideoTo(double time);
    // The video codec's discard control while it decodes the pictures ReadVideo delivers; null otherwise.
    ComPtr<IKrellVideoCodecDiscard> PictureDiscard() const;
    // Gives the frames waiting in frameQueue that the codec handed out without pixels their pixels back.
    void RestoreDiscardedPictures(IKrellVideoCodecDiscard* discard);
    void RepositionAudio(double time);
    void RepositionText(double time);

    // The subtitle overlay on raw video.
    void ApplySubtitle(IKrellUncompressedVideoFrame* frame);
    // Describes the current subtitle to the overlay and draws it onto `frame`; nothing without one.
    void DrawCurrentText(IKrellUncompressedVideoFrame* frame, double timeStamp, LONG delay);
    void SetText(const std::u16string& text, LONG time, LONG delay);

    using Guard = std::lock_guard<std::recursive_mutex>;

    InnerUnknown inner;
    IUnknown* controlling;  // &inner, or the outer object when aggregated (not owned)
    std::atomic<ULONG> references{0};

    ConnectionPoint eventsPoint;
    ConnectionPoint propertyNotifyPoint;

    // The component mutex: taken by every member except the ExtraData accessors.
    std::recursive_mutex componentMutex;

    // Audio.
    VARIANT_BOOL audioPresent = VARIANT_FALSE;
    LONG audioTrackNumber = 0;
    LONG audioTracksCount = 0;
    WORD audioChannels = 0;
    DWORD audioSampleRate = 0;
    WORD audioBitsPerSample = 0;  // 16 when the track gives none
    double audioDuration = 0.0;   // milliseconds
    double audioCurrentTime = 0.0;
    VARIANT_BOOL CompressedAudio = VARIANT_FALSE;
    ComPtr<IKrellAudioDecoder> audioDecoder;
    ComPtr<IKrellAudioCodec> audioCodec;
    ComPtr<IKrellAudioFormat> audioFormat;
    // Decoded samples waiting to be delivered: the vector's size is the allocated size, the first
    // audioSamplesUsed bytes are valid.
    std::vector<BYTE> audioSamples;
    DWORD audioSamplesUsed = 0;

    // Video.
    VARIANT_BOOL videoPresent = VARIANT_FALSE;
    double videoDuration = 0.0;  // milliseconds
    double videoCurrentTime = 0.0;
    bool discontinuityPending = true;
    VARIANT_BOOL CompressedVideo = VARIANT_FALSE;
    ComPtr<IKrellVideoTransformFilter> transformFilter;
    ComPtr<IKrellVideoCodec> videoCodec;
    ComPtr<IKrellVideoFormat> videoFormat;
    std::deque<ComPtr<IUnknown>> frameQueue;  // owns one reference per entry

    // Text.
    VARIANT_BOOL textTrackActive = VARIANT_FALSE;
    LONG dataTracksCount = 0;
    LONG dataTrackNumber = 0;
    std::vector<BYTE> currentText;  // the subtitle shown, as stored; empty when none
    std::vector<BYTE> nextText;     // the subtitle read ahead
    ComPtr<IKrellTextOverlay> textOverlay;

    // Decoding.
    bool rawVideo = false;
    LONG SeekMode = 0;
    BITMAPINFOHEADER inputHeader{};
    BITMAPINFOHEADER outputHeader{};
    BYTE* decompressorBuffer = nullptr;  // anonymous shared mapping of decompressorBufferSize bytes
    std::size_t decompressorBufferSize = 0;
    HIC decompressor = nullptr;

    LONG Status = 0;  // 0 closed, 1 open for reading, 2 open for writing
    VARIANT_BOOL decoderResetPending = VARIANT_FALSE;
    std::unique_ptr<COgm> reader;
    bool openingFile = false;  // OpenFile's scan is running (its progress event may call back)
    OgmMediaInfo mediaInfo;
    OGMOutputStream outputStream;
    double lastPacketTime = 0.0;  // start (ms) given to the last video packet read; gaps are measured from it
    bool skippingVideo = false;
    // The end of the stream has been given to the video codec or the audio decoder (cleared when data comes
    // again, and by a reposition), so that each drains once.
    bool videoCodecDrained = false;
    bool audioDecoderDrained = false;
};
