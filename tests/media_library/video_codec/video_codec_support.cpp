/*
 * Carries demuxed packets through the video codec object and collects the decoded pictures as
 * plain data. A format is built from the stream's properties and given to a codec, which must have
 * it before decoding begins. Packets then go in as compressed frames, with one attempt to take a
 * picture after each, and the end-of-stream input releases what the decoder still holds. Failures
 * of the checked calls are recorded as test failures, but the helpers that return an object carry
 * on, so callers must test the result for null.
 */
#include "tests/media_library/video_codec/video_codec_support.h"

#include <cstring>

#include "platform/safearray.h"
#include "platform/variant.h"
#include "tests/media_library/data_objects/media_test_support.h"

ComPtr<IKrellVideoFormat> MakeDecoderFormat(LONG codecId, DWORD fourcc, const DemuxedVideo& video) {
    ComPtr<IKrellVideoFormat> format;
    if (codecId == kCodecTheora) {
        ComPtr<IKrellVideoCodecFormat> theora =
            CreateMedia<IKrellVideoCodecFormat>(CLSID_KrellTheoraVideoFormat);
        if (!theora) return format;
        // The defaults are set first so that they cannot overwrite the headers and picture
        // properties set below.
        EXPECT_EQ(theora->SetDefaultProperties(), S_OK);
        // Without extradata the format simply has no headers. The refusal test relies on this to
        // see BeginDecoding fail.
        if (!video.extradata.empty()) {
            SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(video.extradata.size()));
            void* data = nullptr;
            EXPECT_EQ(SafeArrayAccessData(array, &data), S_OK);
            std::memcpy(data, video.extradata.data(), video.extradata.size());
            // The array must be unlocked before SafeArrayDestroy, which fails on a locked array.
            SafeArrayUnaccessData(array);
            EXPECT_EQ(theora->put_ExtraData(array), S_OK);
            SafeArrayDestroy(array);
        }
        format = theora.As<IKrellVideoFormat>();
    } else {
        format = CreateMedia<IKrellVideoFormat>(CLSID_KrellVideoFormat);
    }
    if (!format) return format;
    format->put_CodecId(codecId);
    format->put_FourCC(fourcc);
    format->put_Width(video.width);
    format->put_Height(video.height);
    format->put_FrameRate(video.frameRate);
    return format;
}

// Null is returned only when the codec cannot be created. If the format or the start is refused,
// the codec still comes back, not running.
ComPtr<IKrellVideoCodec> MakeRunningDecoder(IKrellVideoFormat* format) {
    ComPtr<IKrellVideoCodec> codec = CreateMedia<IKrellVideoCodec>(CLSID_KrellVideoCodec);
    if (!codec) return codec;
    EXPECT_EQ(codec->put_InputFormat(format), S_OK);
    EXPECT_EQ(codec->BeginDecoding(), S_OK);
    return codec;
}

ComPtr<IKrellMediaData> MakeCompressedFrame(const DemuxedPacket& packet, bool discontinuity) {
    ComPtr<IKrellCompressedVideoFrame> frame =
        CreateMedia<IKrellCompressedVideoFrame>(CLSID_KrellCompressedVideoFrame);
    if (!frame) return nullptr;
    EXPECT_EQ(frame->AllocateBuffer(static_cast<LONG>(packet.data.size())), S_OK);
    BYTE* buffer = nullptr;
    EXPECT_EQ(frame->get_Buffer(&buffer), S_OK);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!packet.data.empty()) std::memcpy(buffer, packet.data.data(), packet.data.size());
    frame->put_TimeStamp(packet.timeMs);
    frame->put_IsKeyFrame(packet.key ? VARIANT_TRUE : VARIANT_FALSE);
    if (discontinuity) frame->put_IsDiscontinuity(VARIANT_TRUE);
    return frame.As<IKrellMediaData>();
}

namespace {

// One GetOutput: true with the picture appended when one was ready.
bool TakeOneOutput(IKrellVideoCodec* codec, std::vector<DecodedPicture>* pictures) {
    ComPtr<IKrellMediaData> output;
    HRESULT hr = codec->GetOutput(output.ReleaseAndGetAddressOf());
    // S_FALSE means that no picture is ready yet, which is normal while the decoder holds some
    // back.
    if (hr == S_FALSE) {
        EXPECT_FALSE(output);
        return false;
    }
    EXPECT_EQ(hr, S_OK);
    ComPtr<IKrellUncompressedVideoFrame> frame = output.As<IKrellUncompressedVideoFrame>();
    EXPECT_TRUE(frame);
    // The EXPECT checks do not stop the function, so this guards the calls below. Returning false
    // also ends the loop in TakeOutputs on an error.
    if (FAILED(hr) || !frame) return false;
    DecodedPicture picture;
    BYTE* buffer = nullptr;
    LONG size = 0;
    frame->get_Buffer(&buffer);
    frame->get_DataSize(&size);
    // The pixels are copied, so the picture outlives the frame, which is released on return. A
    // size of 0 gives an empty vector.
    picture.bytes.assign(buffer, buffer + size);
    frame->get_Width(&picture.width);
    frame->get_Height(&picture.height);
    frame->get_ColorSpace(&picture.color);
    VARIANT_BOOL valid = VARIANT_FALSE;
    frame->get_TimeStampValid(&valid);
    picture.timeStampValid = valid != VARIANT_FALSE;
    frame->get_TimeStamp(&picture.timeStamp);
    pictures->push_back(std::move(picture));
    return true;
}

}  // namespace

void TakeOutputs(IKrellVideoCodec* codec, std::vector<DecodedPicture>* pictures) {
    while (TakeOneOutput(codec, pictures)) {
    }
}

void FeedPackets(IKrellVideoCodec* codec, const std::vector<DemuxedPacket>& packets, std::size_t first,
                 std::size_t last, std::vector<DecodedPicture>* pictures) {
    // A `last` beyond the end is cut to the packet count. Each packet is followed by a single
    // GetOutput, so ten packets give at most ten pictures, and delayed ones stay in the codec
    // until later calls or Drain.
    for (std::size_t i = first; i < last && i < packets.size(); ++i) {
        ComPtr<IKrellMediaData> frame = MakeCompressedFrame(packets[i]);
        ASSERT_TRUE(frame);
        ASSERT_EQ(codec->PutInput(0, frame.Get()), S_OK);
        TakeOneOutput(codec, pictures);
    }
}

void Drain(IKrellVideoCodec* codec, std::vector<DecodedPicture>* pictures) {
    // The 1 with a null frame marks the end of the stream. It has to come before the outputs are
    // taken, or the delayed pictures would stay inside.
    ASSERT_EQ(codec->PutInput(1, nullptr), S_OK);
    TakeOutputs(codec, pictures);
}

std::vector<std::string> Md5s(const std::vector<DecodedPicture>& pictures) {
    std::vector<std::string> md5s;
    // One hash per picture, in output order, so comparing two lists also checks the count and the
    // order.
    for (const DecodedPicture& picture : pictures)
        md5s.push_back(Md5Hex(picture.bytes.data(), picture.bytes.size()));
    return md5s;
}
