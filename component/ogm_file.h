// COGMFile3: the component object. A host drives it through IOGMFile3 (IDispatch-based, dual) to read an Ogg
// file (OpenFile, then the Read*/Seek*/Skip* members) or to write one (CreateVideoFile, Write*, CloseFile),
// never both at once, and listens to ProcessVideoFile through the _IOGMFile3Events connection point.
//
// Threads: every interface member except the four ExtraData/ExtraDataEnabled accessors holds the component
// mutex for its whole run. The mutex is recursive, so members may call each other (and event sinks may call
// back) on the thread that holds it; other threads wait. Internal operations run under the caller's hold.
//
// Ownership: media objects are held by ComPtr; an object handed to the host is a new reference. The reading
// state, the reader included, lives in the read session (delivery/read_session.h), which the reading members
// forward to.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "component/krell_atl_error.h"
#include "component/ogm_file_extension.h"
#include "component/ogm_file_interface.h"
#include "delivery/read_session.h"
#include "delivery/text_cues.h"
#include "media_objects/codecs.h"
#include "media_objects/media_data.h"
#include "media_objects/media_format.h"
#include "ogg_reader/ogm_media_info.h"
#include "ogg_reader/ogm_stream_reader.h"
#include "ogg_reader/parse_progress_sink.h"
#include "ogm_writer/ogm_output_stream.h"
#include "platform/class_info.h"
#include "platform/com_ptr.h"
#include "platform/connection_point.h"
#include "platform/error_info.h"
#include "platform/win_media_types.h"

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

    // The writing path's submission of one compressed unit to the output side (called through the vtable by
    // WriteVideo, WriteAudio and CloseFile).
    virtual HRESULT WriteVideoPacket(IKrellCompressedVideoFrame* frame);
    virtual HRESULT WriteAudioPacket(IKrellCompressedAudioData* packet);

    virtual ~COGMFile3();

    // IKrellOGMFileExtension (component/ogm_file_extension.h).
    HRESULT get_skippedStreamsCount(LONG* count) override;
    HRESULT GetSkippedStream(LONG index, ULONG* serial, BSTR* codec) override;
    HRESULT GetTrackCommentCount(LONG kind, LONG track, LONG* count) override;
    HRESULT GetTrackComment(LONG kind, LONG track, LONG index, BSTR* comment) override;
    HRESULT GetTextCueCount(LONG track, LONG* count) override;
    HRESULT GetTextCue(LONG track, LONG index, double* start, double* duration, BSTR* text) override;
    HRESULT ReadStoredAudioPacket(LONG track, SAFEARRAY** packet, double* start, double* duration,
                                  LONGLONG* granule) override;
    HRESULT RewindStoredAudio(LONG track) override;
    HRESULT get_SubtitlesOnDecodedVideo(VARIANT_BOOL* enabled) override;
    HRESULT put_SubtitlesOnDecodedVideo(VARIANT_BOOL enabled) override;
    HRESULT get_IndexCacheEnabled(VARIANT_BOOL* enabled) override;
    HRESULT put_IndexCacheEnabled(VARIANT_BOOL enabled) override;
    HRESULT AbandonFile() override;
    HRESULT GetTrackStream(LONG kind, LONG track, ULONG* serial, double* start, BSTR* codec) override;
    HRESULT GetStreamIndex(ULONG serial, LONG* index) override;
    HRESULT GetVideoFrameRate(LONG* numerator, LONG* denominator) override;
    HRESULT get_OpenUndecodableVideo(VARIANT_BOOL* enabled) override;
    HRESULT put_OpenUndecodableVideo(VARIANT_BOOL enabled) override;
    HRESULT get_VideoDecodable(VARIANT_BOOL* decodable) override;
    HRESULT get_damageEntryCount(LONG* count) override;
    HRESULT GetDamageEntry(LONG index, LONG* kind, LONGLONG* offset, LONGLONG* serial, double* time,
                           BSTR* description) override;
    HRESULT GetDamageTotal(LONG kind, LONGLONG* count, LONGLONG* amount) override;
    HRESULT GetSkippedStreamReason(LONG index, BSTR* reason) override;
    HRESULT GetAudioTrackLink(LONG track, LONG link, ULONG* serial, LONGLONG* packetsBefore) override;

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

    explicit COGMFile3(IUnknown* outer);
    // Creates the media objects; "Control not installed." when one is missing.
    HRESULT FinalConstruct();
    // Closes what is open and releases everything; runs once, before the destructor.
    void FinalRelease();
    void* FindInterface(REFIID riid);

    // ParseProgressSink: raises ProcessVideoFile(ID, Percent, Cancel) on every advised sink in list order.
    // Runs under the caller's hold of the mutex; returns the last sink failure or S_OK.
    HRESULT FireProcessVideoFile(LONG id, LONG percent, SHORT* cancel) override;

    // Track selection (opening, and the track-number setters).
    void SetupAudioTrack();
    void SetupTextTrack();
    // The reading half of CloseFile: the session lets go of the file; leaves Status to the caller.
    void CloseReading();
    // The extension's view of the open file: the serial of track `track` of `kind` (false without one), the
    // cues of a text track (read on first use) and the stored-packet reader of an audio track (made on first
    // use). Null or false when no file is open for reading.
    bool TrackSerial(LONG kind, LONG track, std::int32_t* serial) const;
    const std::vector<TextCue>* TextCuesOf(LONG track);
    OgmStreamReader* StoredAudioReader(LONG track);
    // The extension's stream details: the name of the codec of track `track` of `kind` (which exists), and
    // where the stream `serial` starts (100-ns units), from a reader of its own.
    std::string TrackCodecName(LONG kind, LONG track) const;
    std::int64_t StreamStartTime(std::int32_t serial) const;
    // The writing half of CloseFile: drains the video encoder into the file and ends both encoders.
    HRESULT EndWriteEncoders();
    // Frees the object of the file being written (abandoned unless `closed`); Status returns to 0.
    void FinishWriting(bool closed);
    using Guard = std::lock_guard<std::recursive_mutex>;

    InnerUnknown inner;
    IUnknown* controlling;  // &inner, or the outer object when aggregated (not owned)
    std::atomic<ULONG> references{0};

    ConnectionPoint eventsPoint;
    ConnectionPoint propertyNotifyPoint;

    // The component mutex: taken by every member except the ExtraData accessors.
    std::recursive_mutex componentMutex;

    // The properties the reading and writing halves share.
    LONG Status = 0;  // 0 closed, 1 open for reading, 2 open for writing
    VARIANT_BOOL videoPresent = VARIANT_FALSE;
    VARIANT_BOOL audioPresent = VARIANT_FALSE;
    VARIANT_BOOL CompressedVideo = VARIANT_FALSE;
    VARIANT_BOOL CompressedAudio = VARIANT_FALSE;
    ComPtr<IKrellVideoCodec> videoCodec;
    ComPtr<IKrellVideoFormat> videoFormat;

    // The durations (milliseconds) of the open file's video and selected audio track, from its catalogue.
    double videoDuration = 0.0;
    double audioDuration = 0.0;

    // Audio.
    LONG audioTrackNumber = 0;
    LONG audioTracksCount = 0;
    ComPtr<IKrellAudioCodec> audioCodec;
    ComPtr<IKrellAudioFormat> audioFormat;

    // Video.
    ComPtr<IKrellVideoTransformFilter> transformFilter;

    // Text.
    LONG dataTracksCount = 0;
    LONG dataTrackNumber = 0;

    LONG SeekMode = 0;
    bool indexCacheEnabled = true;      // OpenFile takes and keeps indexes in the user's cache folder
    bool openUndecodableVideo = false;  // OpenFile takes a file whose video nothing decodes
    OGMOutputStream outputStream;
    // CloseFile of the file being written: whether the encoders have been drained and ended, and how many
    // calls in a row have failed to finish the file (the second gives it up).
    bool writeEncodersEnded = false;
    int failedCloses = 0;
    // The time written so far (milliseconds, sums of the units' durations). From CreateVideoFile until the
    // next OpenFile the videoCurrentTime and audioCurrentTime properties give these instead of the read
    // session's positions.
    double writtenVideoTime = 0.0;
    double writtenAudioTime = 0.0;
    bool timesOfWriting = false;

    // The extension's walks over the open file's streams, each on a reader of its own; they refer to the
    // session's reader and go before it (CloseReading).
    std::map<LONG, std::vector<TextCue>> textCues;
    std::map<LONG, std::unique_ptr<OgmStreamReader>> storedAudioReaders;

    // Reading: the open file and everything its delivery keeps.
    ReadSession session{
        *this, ReadSessionProperties{Status, videoPresent, audioPresent, CompressedVideo, CompressedAudio,
                                     videoFormat, videoCodec, videoDuration, audioDuration}};
};
