// The host-facing interface of the Ogg media-file component: IKrellVideoFileTemplate (dual), IOGMFile3 (which
// adds nothing), the event dispinterface _IOGMFile3Events and the identifiers a host creates the class by.
// Times are double milliseconds. Members return HRESULTs; failures come with an error object on the calling
// thread (GetErrorInfo).
#pragma once

#include "platform/dispatch.h"

// Hosts store these identifiers in their own binaries and scripts, so a changed value makes the
// class impossible to find for programs already built.
inline constexpr CLSID CLSID_OGMFile3{
    0x7DBC8FEA, 0x95B6, 0x4391, {0x86, 0xC9, 0x49, 0x76, 0xA1, 0xFD, 0x4E, 0x87}};
inline constexpr GUID LIBID_KrellOGMFile3{
    0xD270EC3C, 0x7A75, 0x4A6E, {0x96, 0x39, 0xBC, 0x32, 0x3E, 0xB0, 0x48, 0x61}};
// The version-independent name is for hosts that want whichever version is installed; the one
// ending in .1 names this version.
inline constexpr char kOGMFile3ProgId[] = "KrellOGMFile3.OGMFile3";
inline constexpr char kOGMFile3VersionedProgId[] = "KrellOGMFile3.OGMFile3.1";

// Dispatch identifiers of the members (a property's get and put share one).
enum OGMFile3DispId : DISPID {
    // Late-bound hosts may keep these numbers after looking them up once, so an existing value
    // must not be changed or given to another member. They follow the interface's member order,
    // with one number per property: SeekMode is 300015 for both get and put.
    DISPID_Status = 300001,
    DISPID_OpenFile = 300002,
    DISPID_CreateVideoFile = 300003,
    DISPID_CloseFile = 300004,
    DISPID_SetAdditionalParam = 300005,
    DISPID_GetAdditionalParam = 300006,
    DISPID_ReadVideo = 300007,
    DISPID_ReadAudio = 300008,
    DISPID_ReadAudioSamples = 300009,
    DISPID_ReadData = 300010,
    DISPID_WriteVideo = 300011,
    DISPID_WriteAudio = 300012,
    DISPID_WriteData = 300013,
    DISPID_SeekEnabled = 300014,
    DISPID_SeekMode = 300015,
    DISPID_Seek = 300016,
    DISPID_SkipVideo = 300017,
    DISPID_SkipAudio = 300018,
    DISPID_SkipData = 300019,
    DISPID_CompressedVideo = 300020,
    DISPID_CompressedAudio = 300021,
    DISPID_CompressedData = 300022,
    DISPID_videoFormat = 300023,
    DISPID_audioFormat = 300024,
    DISPID_dataFormat = 300025,
    DISPID_videoCurrentTime = 300026,
    DISPID_audioCurrentTime = 300027,
    DISPID_dataCurrentTime = 300028,
    DISPID_videoDuration = 300029,
    DISPID_audioDuration = 300030,
    DISPID_dataDuration = 300031,
    DISPID_videoTracksCount = 300032,
    DISPID_audioTracksCount = 300033,
    DISPID_dataTracksCount = 300034,
    DISPID_videoTrackNumber = 300035,
    DISPID_audioTrackNumber = 300036,
    DISPID_dataTrackNumber = 300037,
    DISPID_availableVideoFormatsCount = 300038,
    DISPID_availableVideoFormat = 300039,
    DISPID_availableAudioFormatsCount = 300040,
    DISPID_availableAudioFormat = 300041,
    DISPID_availableDataFormatsCount = 300042,
    DISPID_availableDataFormat = 300043,
    DISPID_VideoFrameTrasformFilter = 300044,
    // The numbering jumps from 300044 to 300050; 300045 to 300049 belong to no member here.
    DISPID_ExtraData = 300050,
    DISPID_ExtraDataEnabled = 300051,
};

// The generic media-file interface, members in vtable order after IDispatch.
struct IKrellVideoFileTemplate : IDispatch {
    // Early-bound hosts call by position in the vtable, so inserting, removing or reordering a
    // member would send their calls to the wrong function. The identifier stands for exactly this
    // layout.
    static constexpr IID iid{0x0351837C, 0xE521, 0x41F2, {0xAA, 0x10, 0x15, 0x37, 0x53, 0x52, 0x0C, 0xED}};
    // 0 when nothing is open and 1 once OpenFile has succeeded; OpenFile sets 1 as its last step,
    // so a failed opening never shows it.
    virtual HRESULT get_Status(LONG* status) = 0;
    // Closes the current file first, so a failed opening does not bring the earlier file back. A
    // call made from a progress event of a running OpenFile is refused.
    virtual HRESULT OpenFile(BSTR fileName) = 0;
    virtual HRESULT CreateVideoFile(BSTR fileName) = 0;
    // Also drops the text cues and stored audio readers kept for the extension interface and sets
    // the audio track number back to 0.
    virtual HRESULT CloseFile() = 0;
    virtual HRESULT SetAdditionalParam(BSTR paramName, VARIANT paramValue) = 0;
    virtual HRESULT GetAdditionalParam(BSTR paramName, VARIANT* paramValue) = 0;
    // By the COM rules, an object handed out through an IUnknown** carries a reference that the
    // caller must release.
    virtual HRESULT ReadVideo(IUnknown** video) = 0;
    virtual HRESULT ReadAudio(double duration, IUnknown** audio) = 0;
    virtual HRESULT ReadAudioSamples(LONG samples, IUnknown** audio) = 0;
    virtual HRESULT ReadData(IUnknown** data) = 0;
    virtual HRESULT WriteVideo(IUnknown* video) = 0;
    virtual HRESULT WriteAudio(IUnknown* audio) = 0;
    virtual HRESULT WriteData(IUnknown* data) = 0;
    // Flags are VARIANT_BOOL, where true is -1 and not 1; test them against VARIANT_FALSE.
    virtual HRESULT get_SeekEnabled(VARIANT_BOOL* enabled) = 0;
    virtual HRESULT get_SeekMode(LONG* mode) = 0;
    virtual HRESULT put_SeekMode(LONG mode) = 0;
    virtual HRESULT Seek(double time) = 0;
    virtual HRESULT SkipVideo(double time) = 0;
    virtual HRESULT SkipAudio(double time) = 0;
    virtual HRESULT SkipData(double time) = 0;
    virtual HRESULT get_CompressedVideo(VARIANT_BOOL* compressed) = 0;
    virtual HRESULT put_CompressedVideo(VARIANT_BOOL compressed) = 0;
    virtual HRESULT get_CompressedAudio(VARIANT_BOOL* compressed) = 0;
    virtual HRESULT put_CompressedAudio(VARIANT_BOOL compressed) = 0;
    virtual HRESULT get_CompressedData(VARIANT_BOOL* compressed) = 0;
    virtual HRESULT put_CompressedData(VARIANT_BOOL compressed) = 0;
    // After OpenFile this describes the stream through its FourCC, while the codec identifier is
    // set to none. Without a stored aspect ratio the picture size stands in: 640 by 480 gives
    // 640:480.
    virtual HRESULT get_videoFormat(IUnknown** format) = 0;
    virtual HRESULT put_videoFormat(IUnknown* format) = 0;
    // Describes the selected audio track and is filled again when the selection is applied. A
    // track that states no sample size is published as 16-bit.
    virtual HRESULT get_audioFormat(IUnknown** format) = 0;
    virtual HRESULT put_audioFormat(IUnknown* format) = 0;
    virtual HRESULT get_dataFormat(IUnknown** format) = 0;
    virtual HRESULT put_dataFormat(IUnknown* format) = 0;
    virtual HRESULT get_videoCurrentTime(double* time) = 0;
    virtual HRESULT get_audioCurrentTime(double* time) = 0;
    virtual HRESULT get_dataCurrentTime(double* time) = 0;
    // Whole milliseconds with the fraction dropped: 12,345,678 units of 100 ns give 1234. A file
    // without video gives 0, not the value of the file before it.
    virtual HRESULT get_videoDuration(double* duration) = 0;
    // Belongs to the selected audio track, not to the file, so it can change with
    // audioTrackNumber.
    virtual HRESULT get_audioDuration(double* duration) = 0;
    virtual HRESULT get_dataDuration(double* duration) = 0;
    virtual HRESULT get_videoTracksCount(LONG* count) = 0;
    virtual HRESULT put_videoTracksCount(LONG count) = 0;
    virtual HRESULT get_audioTracksCount(LONG* count) = 0;
    virtual HRESULT put_audioTracksCount(LONG count) = 0;
    // The data tracks of an opened file are its text streams.
    virtual HRESULT get_dataTracksCount(LONG* count) = 0;
    virtual HRESULT put_dataTracksCount(LONG count) = 0;
    virtual HRESULT get_videoTrackNumber(LONG* number) = 0;
    virtual HRESULT put_videoTrackNumber(LONG number) = 0;
    virtual HRESULT get_audioTrackNumber(LONG* number) = 0;
    // Track numbers start at 0, which OpenFile selects. Format values for a number outside the
    // table read as zeros.
    virtual HRESULT put_audioTrackNumber(LONG number) = 0;
    virtual HRESULT get_dataTrackNumber(LONG* number) = 0;
    // A negative number switches text off. A number equal to the track count leaves the reader on
    // its current text track.
    virtual HRESULT put_dataTrackNumber(LONG number) = 0;
    virtual HRESULT get_availableVideoFormatsCount(LONG* count) = 0;
    virtual HRESULT get_availableVideoFormat(LONG index, IUnknown** format) = 0;
    virtual HRESULT get_availableAudioFormatsCount(LONG* count) = 0;
    virtual HRESULT get_availableAudioFormat(LONG index, IUnknown** format) = 0;
    virtual HRESULT get_availableDataFormatsCount(LONG* count) = 0;
    virtual HRESULT get_availableDataFormat(LONG index, IUnknown** format) = 0;
    virtual HRESULT get_VideoFrameTrasformFilter(IUnknown** filter) = 0;
    virtual HRESULT get_ExtraData(IUnknown** data) = 0;
    virtual HRESULT put_ExtraData(IUnknown* data) = 0;
    virtual HRESULT get_ExtraDataEnabled(VARIANT_BOOL* enabled) = 0;
    virtual HRESULT put_ExtraDataEnabled(VARIANT_BOOL enabled) = 0;
};

// The vtable is that of the base interface, but the separate identifier lets a host ask for this
// component in particular. A member added here would change a layout that hosts already rely on.
struct IOGMFile3 : IKrellVideoFileTemplate {
    static constexpr IID iid{0xF486FF67, 0x1BD6, 0x4092, {0x84, 0xDF, 0xE7, 0x79, 0x63, 0x2E, 0xA7, 0x1E}};
};

// The outgoing event interface; sinks implement IDispatch and receive ProcessVideoFile(ID, Percent, Cancel)
// as dispatch identifier 1 with three positional arguments (reversed: Cancel as VT_BYREF|VT_I2, Percent and
// ID as VT_I4). A sink that leaves Cancel non-zero after an event other than the first stops OpenFile.
inline constexpr IID DIID__IOGMFile3Events{
    0x5702F901, 0x7C0A, 0x4C9F, {0xAC, 0x92, 0x75, 0x94, 0xD0, 0xB5, 0xF8, 0xDC}};
// Numbered within the event interface alone, so it cannot clash with the 3000xx identifiers above.
inline constexpr DISPID DISPID_ProcessVideoFile = 1;
