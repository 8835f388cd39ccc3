// How the pictures of the main video stream are made: copied (uncompressed RGB and IYUV), decoded by the
// video codec object (the FOURCCs it is told by number) or decoded by an installed Video-for-Windows
// decompressor (every other FOURCC). Each open prepares exactly one of these paths for reading, after
// describing the stream on the published video format.
#include <algorithm>
#include <memory>
#include <new>

#include "delivery/codec_path.h"
#include "delivery/decompressor_path.h"
#include "delivery/raw_copy_path.h"
#include "delivery/read_session.h"
#include "delivery/undecodable_video_path.h"
#include "media_objects/class_ids.h"
#include "media_objects/codec_ids.h"
#include "media_objects/color_space.h"
#include "media_objects/create_media_object.h"
#include "ogg_reader/ogm.h"
#include "platform/com_runtime.h"
#include "platform/safearray.h"
#include "platform/vfw.h"

namespace {

struct FourCCCodec {
    DWORD fourcc;
    LONG codecId;
};

// Exact 32-bit values: a FOURCC written in another case is not here and goes to the decompressors, which
// compare case-insensitively.
constexpr FourCCCodec kCodecsByFourCC[] = {
    {MakeFourCC("XVID"), kCodecMpeg4},     {MakeFourCC("DIVX"), kCodecMpeg4},
    {MakeFourCC("3IVX"), kCodecMpeg4},     {MakeFourCC("3IV2"), kCodecMpeg4},
    {MakeFourCC("MP4V"), kCodecMpeg4},     {MakeFourCC("MPG1"), kCodecMpeg1or2},
    {MakeFourCC("MPG2"), kCodecMpeg1or2},  {MakeFourCC("H263"), kCodecH263},
    {MakeFourCC("H264"), kCodecH264},      {MakeFourCC("X264"), kCodecH264},
    {MakeFourCC("SVQ1"), kCodecSvq1},      {MakeFourCC("SVQ3"), kCodecSvq3},
    {MakeFourCC("DVSD"), kCodecDv},        {MakeFourCC("dvsd"), kCodecDv},
    {MakeFourCC("MJPG"), kCodecMjpeg},     {MakeFourCC("DX50"), kCodecDx50},
    {MakeFourCC("MPG4"), kCodecMsMpeg4v1}, {MakeFourCC("MP42"), kCodecMsMpeg4v2},
    {MakeFourCC("DIV3"), kCodecMsMpeg4v3}, {MakeFourCC("MP43"), kCodecMsMpeg4v3},
    {MakeFourCC("CVID"), kCodecCinepak},   {MakeFourCC("cvid"), kCodecCinepak},
    {MakeFourCC("IV32"), kCodecIndeo3},    {MakeFourCC("I263"), kCodecH263i},
    {MakeFourCC("FLV1"), kCodecFlv1},      {MakeFourCC("HFYU"), kCodecHuffyuv},
    {MakeFourCC("CYUV"), kCodecCyuv},      {MakeFourCC("cyuv"), kCodecCyuv},
    {MakeFourCC("H261"), kCodecH261},      {MakeFourCC("ASV1"), kCodecAsv1},
    {MakeFourCC("ASV2"), kCodecAsv2},      {MakeFourCC("Q1.1"), kCodecQpeg},
    {MakeFourCC("VP6F"), kCodecVp6f},      {MakeFourCC("VP60"), kCodecVp6},
    {MakeFourCC("VP61"), kCodecVp6},       {MakeFourCC("WMV3"), kCodecWmv3},
    {MakeFourCC("THEO"), kCodecTheora},
};

LONG CodecIdForFourCC(DWORD fourcc) {
    for (const FourCCCodec& entry : kCodecsByFourCC)
        if (entry.fourcc == fourcc) return entry.codecId;
    return kCodecNone;
}

struct SafeArrayDeleter {
    void operator()(SAFEARRAY* array) const { SafeArrayDestroy(array); }
};

// Puts the Theora format object in place of `format`, carrying the stream's three header packets, so that the
// codec is given them with the format. When the headers are missing or the object cannot be made, `format`
// stays and the codec decides without them.
void UseTheoraFormat(const COgm& reader, ComPtr<IKrellVideoFormat>* format) {
    std::uint32_t total = 0;
    std::unique_ptr<SAFEARRAY, SafeArrayDeleter> headers(reader.GetTheoraHeaders(&total));
    if (!headers || total == 0) return;
    ComPtr<IKrellVideoCodecFormat> theora =
        CreateMediaObject<IKrellVideoCodecFormat>(CLSID_KrellTheoraVideoFormat);
    if (!theora) return;
    theora->SetDefaultProperties();
    theora->CopyFrom(format->Get());
    theora->put_ExtraData(headers.get());
    // Only an object that is a video format may replace the published one.
    if (ComPtr<IKrellVideoFormat> video = theora.As<IKrellVideoFormat>()) *format = std::move(video);
}

// The first installed Video-for-Windows decompressor that takes `input`, opened and begun; fills `output`.
// Null when none does.
HIC FindDecompressor(BITMAPINFOHEADER* input, BITMAPINFOHEADER* output) {
    ICINFO info{};
    for (DWORD i = 0; ICInfo(ICTYPE_VIDEO, i, &info); ++i) {
        HIC opened = ICOpen(ICTYPE_VIDEO, info.fccHandler, ICMODE_DECOMPRESS);
        if (!opened) continue;
        const auto in = reinterpret_cast<std::uintptr_t>(input);
        if (ICSendMessage(opened, ICM_DECOMPRESS_QUERY, in, 0) != ICERR_OK) {
            ICClose(opened);
            continue;
        }
        ICSendMessage(opened, ICM_DECOMPRESS_GET_FORMAT, in, 0);
        // A starting point the decompressor may rewrite: 24-bit (at least 16) BI_RGB of the input's size.
        *output = *input;
        output->biCompression = BI_RGB;
        output->biBitCount = std::max<WORD>(WORD{input->biBitCount}, 16);
        output->biSizeImage =
            static_cast<DWORD>(input->biWidth) * static_cast<DWORD>(input->biHeight) * DWORD{3};
        const auto out = reinterpret_cast<std::uintptr_t>(output);
        ICSendMessage(opened, ICM_DECOMPRESS_GET_FORMAT, in, out);
        if (ICSendMessage(opened, ICM_DECOMPRESS_BEGIN, in, out) == ICERR_OK) return opened;
        ICClose(opened);
    }
    return nullptr;
}

}  // namespace

int ReadSession::ChooseDecodingPath(ComPtr<IKrellVideoFormat>& format) {
    if (videoCodec) {
        // A codec left running by an earlier file would keep its old decoder.
        LONG state = kCodecStopped;
        if (SUCCEEDED(videoCodec->get_State(&state)) && state == kCodecRunning) videoCodec->EndDecoding();
    }

    const DWORD fourcc = inputHeader.biCompression;
    if (fourcc == BI_RGB) {
        // A positive height is a DIB stored bottom row first; the frames carry the same flag. The depth is
        // the one a whole picture's packet shows (ogmmerge names 24 bits for every raw RGB stream).
        const ULONG rows = inputHeader.biHeight > 0 ? kColorBottomUp : 0;
        const std::int64_t height = inputHeader.biHeight;
        const std::optional<RawRgbLayout> layout =
            ExactRawRgbLayout(mediaInfo.GetBitCount(), inputHeader.biWidth, height < 0 ? -height : height,
                              mediaInfo.GetLargestVideoPayload());
        switch (layout ? layout->bits : mediaInfo.GetBitCount()) {
            case 16:
                format->put_ColorSpace(kColorRgb16 | rows);
                break;
            case 24:
                format->put_ColorSpace(kColorRgb24 | rows);
                break;
            case 32:
                format->put_ColorSpace(kColorRgb32 | rows);
                break;
            default:
                break;  // copied with the colour code left as it is
        }
        UseRawCopy();
        return kErrorNumberNone;
    }
    if (fourcc == MakeFourCC("IYUV")) {
        UseRawCopy();
        return kErrorNumberNone;
    }

    if (const LONG codecId = CodecIdForFourCC(fourcc); codecId != kCodecNone) {
        if (!videoCodec) return kErrorNumberVideoFormat;
        try {
            if (codecId == kCodecTheora) UseTheoraFormat(*reader, &format);
            format->put_CodecId(codecId);
            const HRESULT accepted = videoCodec->put_InputFormat(format.Get());
            ULONG color = kColorYuv420;
            if (SUCCEEDED(videoCodec->get_OutputColorSpace(&color))) format->put_ColorSpace(color);
            if (FAILED(accepted)) return kErrorNumberVideoFormat;
            if (FAILED(videoCodec->BeginDecoding())) return kErrorNumberVideoFormat;
            UseDecodingPath(std::make_unique<CodecPath>(videoCodec, inputHeader, decoderResetPending,
                                                        codecId == kCodecMpeg4),
                            true);
            return kErrorNumberNone;
        } catch (...) {
            return kErrorNumberVideoFormat;
        }
    }

    format->put_ColorSpace(kColorRgb24 | kColorBottomUp);
    BITMAPINFOHEADER output{};
    HIC decompressor = FindDecompressor(&inputHeader, &output);
    if (!decompressor) return kErrorNumberVideoFormat;
    std::unique_ptr<DecompressorPath> path = DecompressorPath::Open(
        decompressor, inputHeader, output, mediaInfo.GetAspectX(), mediaInfo.GetAspectY());
    if (!path) return kErrorNumberMemory;
    // The decompressor stays open and begun until the file is closed.
    UseDecodingPath(std::move(path), false);
    return kErrorNumberNone;
}

int ReadSession::UseStoredVideoPackets(IKrellVideoFormat* format) {
    // A codec that refused the stream may hold the Theora format it was offered; the published format names
    // the stream as stored.
    format->put_ColorSpace(kColorYuv420);
    auto path = std::unique_ptr<VideoDecodingPath>(new (std::nothrow) UndecodableVideoPath(inputHeader));
    if (!path) return kErrorNumberMemory;
    UseDecodingPath(std::move(path), true);
    videoUndecodable = true;
    return kErrorNumberNone;
}

void ReadSession::UseRawCopy() {
    rawVideo = true;
    UseDecodingPath(std::make_unique<RawCopyPath>(inputHeader, mediaInfo.GetBitCount(),
                                                  mediaInfo.GetAspectX(), mediaInfo.GetAspectY()),
                    false);
}
