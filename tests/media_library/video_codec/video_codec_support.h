// Driving the video codec object in tests: formats for it, compressed frames from demuxed packets, and the
// pictures it gives back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media_objects/class_ids.h"
#include "media_objects/codec_ids.h"
#include "media_objects/codecs.h"
#include "platform/com_ptr.h"
#include "tests/media_library/video_codec/video_test_media.h"

struct DecodedPicture {
    std::vector<std::uint8_t> bytes;  // the frame's whole buffer: I420 planes back to back
    LONG width = 0;
    LONG height = 0;
    ULONG color = 0;
    bool timeStampValid = false;
    double timeStamp = 0.0;
};

// A video format for decoding `video` with `codecId`; Theora gets the Theora format with the headers.
ComPtr<IKrellVideoFormat> MakeDecoderFormat(LONG codecId, DWORD fourcc, const DemuxedVideo& video);
// A new codec object given `format` and begun for decoding (test failures when either step fails).
ComPtr<IKrellVideoCodec> MakeRunningDecoder(IKrellVideoFormat* format);
// A compressed frame holding `packet` with its time; optionally marked as a discontinuity.
ComPtr<IKrellMediaData> MakeCompressedFrame(const DemuxedPacket& packet, bool discontinuity = false);

// Takes every picture GetOutput has ready now and appends it.
void TakeOutputs(IKrellVideoCodec* codec, std::vector<DecodedPicture>* pictures);
// PutInput then GetOutput for each packet from `first` up to `last`, as a reader does.
void FeedPackets(IKrellVideoCodec* codec, const std::vector<DemuxedPacket>& packets, std::size_t first,
                 std::size_t last, std::vector<DecodedPicture>* pictures);
// The end-of-stream input and the pictures it drains.
void Drain(IKrellVideoCodec* codec, std::vector<DecodedPicture>* pictures);

std::vector<std::string> Md5s(const std::vector<DecodedPicture>& pictures);
