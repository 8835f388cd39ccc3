// How the pictures of the main video stream are made: copied (uncompressed RGB and IYUV), decoded by the
// video codec object (the FOURCCs it is told by number) or decoded by an installed Video-for-Windows
// decompressor (every other FOURCC). Each open prepares exactly one of these paths for the reading code.
#include <sys/mman.h>

#include <algorithm>
#include <memory>

#include "component/ogm_file.h"
#include "media_objects/class_ids.h"
#include "media_objects/codec_ids.h"
#include "media_objects/color_space.h"
#include "media_objects/create_media_object.h"
#include "ogg_reader/ogm.h"
#include "platform/com_runtime.h"
#include "platform/safearray.h"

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

}  // namespace

int COGMFile3::SetupVideoDecoder() {
    if (!reader) return kErrorNumberNone;
    if (videoCodec) {
        // A codec left running by an earlier file would keep its old decoder.
        LONG state = kCodecStopped;
        if (SUCCEEDED(videoCodec->get_State(&state)) && state == kCodecRunning) videoCodec->EndDecoding();
    }

    const DWORD fourcc = inputHeader.biCompression;
    if (fourcc == BI_RGB) {
        switch (mediaInfo.GetBitCount()) {
            case 16:
                videoFormat->put_ColorSpace(kColorRgb16);
                break;
            case 24:
                videoFormat->put_ColorSpace(kColorRgb24);
                break;
            case 32:
                videoFormat->put_ColorSpace(kColorRgb32);
                break;
            default:
                break;  // copied with the colour code left as it is
        }
        rawVideo = true;
        return kErrorNumberNone;
    }
    if (fourcc == MakeFourCC("IYUV")) {
        rawVideo = true;
        return kErrorNumberNone;
    }

    if (const LONG codecId = CodecIdForFourCC(fourcc); codecId != kCodecNone) {
        if (!videoCodec) return kErrorNumberVideoFormat;
        try {
            if (codecId == kCodecTheora) UseTheoraFormat(*reader, &videoFormat);
            videoFormat->put_CodecId(codecId);
            const HRESULT accepted = videoCodec->put_InputFormat(videoFormat.Get());
            ULONG color = kColorYuv420;
            if (SUCCEEDED(videoCodec->get_OutputColorSpace(&color))) videoFormat->put_ColorSpace(color);
            if (FAILED(accepted)) return kErrorNumberVideoFormat;
            return SUCCEEDED(videoCodec->BeginDecoding()) ? kErrorNumberNone : kErrorNumberVideoFormat;
        } catch (...) {
            return kErrorNumberVideoFormat;
        }
    }

    videoFormat->put_ColorSpace(kColorRgb24 | kColorBottomUp);
    decompressor = FindDecompressor(&inputHeader);
    if (!decompressor) return kErrorNumberVideoFormat;
    if (!CreateDecompressorBuffer(inputHeader.biSizeImage)) {
        ICClose(decompressor);
        decompressor = nullptr;
        return kErrorNumberMemory;
    }
    // The decompressor stays open and begun until the file is closed.
    return kErrorNumberNone;
}

HIC COGMFile3::FindDecompressor(BITMAPINFOHEADER* input) {
    ICINFO info{};
    for (DWORD i = 0; ICInfo(ICTYPE_VIDEO, i, &info); ++i) {
        HIC session = ICOpen(ICTYPE_VIDEO, info.fccHandler, ICMODE_DECOMPRESS);
        if (!session) continue;
        const auto in = reinterpret_cast<std::uintptr_t>(input);
        if (ICSendMessage(session, ICM_DECOMPRESS_QUERY, in, 0) != ICERR_OK) {
            ICClose(session);
            continue;
        }
        ICSendMessage(session, ICM_DECOMPRESS_GET_FORMAT, in, 0);
        // A starting point the decompressor may rewrite: 24-bit (at least 16) BI_RGB of the input's size.
        outputHeader = *input;
        outputHeader.biCompression = BI_RGB;
        outputHeader.biBitCount = std::max<WORD>(input->biBitCount, 16);
        outputHeader.biSizeImage =
            static_cast<DWORD>(input->biWidth) * static_cast<DWORD>(input->biHeight) * DWORD{3};
        const auto out = reinterpret_cast<std::uintptr_t>(&outputHeader);
        ICSendMessage(session, ICM_DECOMPRESS_GET_FORMAT, in, out);
        if (ICSendMessage(session, ICM_DECOMPRESS_BEGIN, in, out) == ICERR_OK) return session;
        ICClose(session);
    }
    return nullptr;
}

BYTE* COGMFile3::CreateDecompressorBuffer(DWORD size) {
    FreeDecompressorBuffer();
    // Shared and anonymous, as a page-file section is; a size of 0 cannot be mapped.
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (view == MAP_FAILED) return nullptr;
    decompressorBuffer = static_cast<BYTE*>(view);
    decompressorBufferSize = size;
    return decompressorBuffer;
}
