// Writing a file: CreateVideoFile starts the encoders on the formats the host put and sets up a Theora and a
// Vorbis output stream from their header data (in compressed mode from the header data on the host's
// formats), WriteVideo and WriteAudio pass the host's units through the encoders (or take compressed units as
// they are), and CloseFile finishes the file. CloseFile also ends reading.
#include <cstring>

#include "component/ogm_file.h"
#include "platform/win_media_types.h"

namespace {

enum class Encoded { kNone, kUnit, kWrongKind };

// Takes one output of an encoder as a compressed unit of kind `Unit`.
template <class Unit, class Codec>
Encoded NextEncoded(Codec* codec, ComPtr<Unit>* unit) {
    ComPtr<IKrellMediaData> output;
    codec->GetOutput(output.ReleaseAndGetAddressOf());
    if (!output) return Encoded::kNone;
    *unit = output.As<Unit>();
    return *unit ? Encoded::kUnit : Encoded::kWrongKind;
}

// The codec-private block `format` carries as the extra data of `CodecFormat` (IKrellVideoCodecFormat for a
// Theora format, IKrellAudioCodecFormat for a Vorbis one): a new array the caller destroys, null when the
// format has none.
template <class CodecFormat>
SAFEARRAY* ExtraDataOf(IUnknown* format) {
    ComPtr<CodecFormat> codecFormat = QueryAs<CodecFormat>(format);
    SAFEARRAY* array = nullptr;
    if (!codecFormat || FAILED(codecFormat->get_ExtraData(&array))) return nullptr;
    return array;
}

// Hands the bytes of `array` to the group's stream as its header block and destroys the array. False when
// there is no array or the stream refuses the block (an empty one, or one that breaks the codec's layout).
bool SetHeaders(OGMOutputStream& output, int group, SAFEARRAY* array) {
    if (!array) return false;
    bool ok = false;
    LONG lower = 0, upper = -1;
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayGetLBound(array, 1, &lower)) && SUCCEEDED(SafeArrayGetUBound(array, 1, &upper)) &&
        upper >= lower && SUCCEEDED(SafeArrayAccessData(array, &data))) {
        const std::size_t count = static_cast<std::size_t>(static_cast<long long>(upper) - lower + 1);
        ok = output.SetCodecPrivate(group, static_cast<const BYTE*>(data), count);
        SafeArrayUnaccessData(array);
    }
    SafeArrayDestroy(array);
    return ok;
}

// The Vorbis header block of an encoder that offers one, handed to the audio stream. True for an encoder
// without headers (the stream then has none); false when the block is missing, empty or refused.
bool SetVorbisHeaders(OGMOutputStream& output, IKrellAudioCodec* codec) {
    ComPtr<IKrellAudioCodecHeaders> headers = QueryAs<IKrellAudioCodecHeaders>(codec);
    if (!headers) return true;
    ComPtr<IKrellMediaData> block;
    headers->get_ExtraData(block.ReleaseAndGetAddressOf());
    BYTE* buffer = nullptr;
    LONG size = 0;
    if (!block || FAILED(block->get_Buffer(&buffer)) || FAILED(block->get_BufferSize(&size)) || !buffer ||
        size <= 0)
        return false;
    return output.SetCodecPrivate(OGMOutputStream::kAudioGroup, buffer, static_cast<std::size_t>(size));
}

}  // namespace

HRESULT COGMFile3::CreateVideoFile(BSTR fileName) {
    Guard guard(componentMutex);
    // A progress sink of a running OpenFile sees Status 0 too, but the object is busy reading.
    if (Status != 0 || session.Opening()) return ReportError(kErrInvalidOperation);

    // Streams set up by an attempt that fails belong to no file: left in place, they would be written beside
    // the next file's streams and take its data.
    auto fail = [this](const KrellError& error, int systemError = 0) {
        outputStream.Abandon();
        outputStream.ClearStreams();
        return ReportError(error, systemError);
    };

    if (videoPresent && !CompressedVideo) {
        if (!videoCodec) return fail(kErrControlNotInstalled);
        videoCodec->put_InputFormat(videoFormat.Get());
        videoCodec->BeginEncoding();
        ComPtr<IKrellMediaFormat> output;
        videoCodec->get_OutputFormat(output.ReleaseAndGetAddressOf());
        if (!output) return fail(kErrVideoFormat);
        videoFormat = output.As<IKrellVideoFormat>();
        if (!videoFormat || !outputStream.AddStream(OGMOutputStream::kVideoGroup, videoFormat.Get()) ||
            !SetHeaders(outputStream, OGMOutputStream::kVideoGroup,
                        ExtraDataOf<IKrellVideoCodecFormat>(output.Get())))
            return fail(kErrVideoFormat);
    } else if (videoPresent) {
        // Packets copied from another file decode only with the headers they were coded for, so the host
        // hands them in on the format; without them there is no stream to write to.
        if (SAFEARRAY* headers = ExtraDataOf<IKrellVideoCodecFormat>(videoFormat.Get())) {
            if (!outputStream.AddStream(OGMOutputStream::kVideoGroup, videoFormat.Get())) {
                SafeArrayDestroy(headers);
                return fail(kErrVideoFormat);
            }
            if (!SetHeaders(outputStream, OGMOutputStream::kVideoGroup, headers))
                return fail(kErrVideoFormat);
        }
    }

    if (audioPresent && !CompressedAudio) {
        if (!audioCodec) return fail(kErrControlNotInstalled);
        audioCodec->put_OutputFormatTag(WAVE_FORMAT_VORBIS);
        audioCodec->put_InputFormat(audioFormat.Get());
        audioCodec->BeginEncoding();
        ComPtr<IKrellMediaFormat> output;
        audioCodec->get_OutputFormat(output.ReleaseAndGetAddressOf());
        if (!output) return fail(kErrAudioFormat);
        audioFormat = output.As<IKrellAudioFormat>();
        if (!audioFormat || !outputStream.AddStream(OGMOutputStream::kAudioGroup, audioFormat.Get()) ||
            !SetVorbisHeaders(outputStream, audioCodec.Get()))
            return fail(kErrAudioFormat);
    } else if (audioPresent) {
        if (SAFEARRAY* headers = ExtraDataOf<IKrellAudioCodecFormat>(audioFormat.Get())) {
            if (!outputStream.AddStream(OGMOutputStream::kAudioGroup, audioFormat.Get())) {
                SafeArrayDestroy(headers);
                return fail(kErrAudioFormat);
            }
            if (!SetHeaders(outputStream, OGMOutputStream::kAudioGroup, headers))
                return fail(kErrAudioFormat);
        }
    }

    // The system's reason (no such folder, permission denied, ...) goes with the component's message.
    if (!outputStream.Open(fileName)) return fail(kErrFileAccess, outputStream.SystemError());
    if (!outputStream.WriteHeaders()) return fail(kErrUnexpected);
    writeEncodersEnded = false;
    failedCloses = 0;
    // The times written go on from where the properties stand (0 after reading, or the end of the file
    // written before).
    if (!timesOfWriting) {
        writtenVideoTime = session.VideoCurrentTime();
        writtenAudioTime = session.AudioCurrentTime();
        timesOfWriting = true;
    }
    Status = 2;
    return S_OK;
}

HRESULT COGMFile3::WriteVideo(IUnknown* video) {
    Guard guard(componentMutex);
    if (Status != 2 || !videoPresent) return ReportError(kErrInvalidOperation);
    if (!outputStream.HasFile()) return ReportError(kErrFileAccess);
    if (!QueryAs<IKrellMediaData>(video)) return ReportError(kErrInvalidArgument);

    if (CompressedVideo) {
        ComPtr<IKrellCompressedVideoFrame> frame = QueryAs<IKrellCompressedVideoFrame>(video);
        if (!frame) return ReportError(kErrInvalidArgument);
        // A unit that cannot be submitted is lost; the error object the submission set tells of it.
        WriteVideoPacket(frame.Get());
        return S_OK;
    }

    ComPtr<IKrellUncompressedVideoFrame> picture = QueryAs<IKrellUncompressedVideoFrame>(video);
    if (!picture) return ReportError(kErrInvalidArgument);
    if (!videoCodec) return ReportError(kErrControlNotInstalled);
    videoCodec->PutInput(0, picture.Get());
    for (;;) {
        ComPtr<IKrellCompressedVideoFrame> frame;
        switch (NextEncoded(videoCodec.Get(), &frame)) {
            case Encoded::kNone:
                return S_OK;
            case Encoded::kWrongKind:
                return ReportError(kErrUnexpected);
            case Encoded::kUnit:
                WriteVideoPacket(frame.Get());
                break;
        }
    }
}

HRESULT COGMFile3::WriteAudio(IUnknown* audio) {
    Guard guard(componentMutex);
    if (Status != 2 || !audioPresent) return ReportError(kErrInvalidOperation);
    if (!outputStream.HasFile()) return ReportError(kErrFileAccess);
    ComPtr<IKrellMediaData> media = QueryAs<IKrellMediaData>(audio);
    if (!media) return ReportError(kErrInvalidArgument);
    // Counts what the host handed in, whether or not it can be used below.
    double duration = 0.0;
    if (FAILED(media->get_Duration(&duration))) duration = 0.0;
    writtenAudioTime += duration;

    if (CompressedAudio) {
        ComPtr<IKrellCompressedAudioData> packet = QueryAs<IKrellCompressedAudioData>(audio);
        if (!packet) return ReportError(kErrInvalidArgument);
        // A unit refused for its contents is the host's to know of; a unit the stream cannot take is lost,
        // and the error object tells of it.
        const HRESULT hr = WriteAudioPacket(packet.Get());
        return hr == kErrInvalidArgument.hr ? hr : S_OK;
    }

    ComPtr<IKrellAudioData> samples = QueryAs<IKrellAudioData>(audio);
    if (!samples) return ReportError(kErrInvalidArgument);
    if (!audioCodec) return ReportError(kErrControlNotInstalled);
    audioCodec->PutInput(samples.Get());
    for (;;) {
        ComPtr<IKrellCompressedAudioData> packet;
        switch (NextEncoded(audioCodec.Get(), &packet)) {
            case Encoded::kNone:
                return S_OK;
            case Encoded::kWrongKind:
                return ReportError(kErrUnexpected);
            case Encoded::kUnit:
                WriteAudioPacket(packet.Get());
                break;
        }
    }
}

HRESULT COGMFile3::WriteVideoPacket(IKrellCompressedVideoFrame* frame) {
    if (!outputStream.HasStream(OGMOutputStream::kVideoGroup) ||
        !outputStream.WritePacket(OGMOutputStream::kVideoGroup, frame))
        return ReportError(kErrUnexpected);
    double duration = 0.0;
    if (FAILED(frame->get_Duration(&duration))) duration = 0.0;
    writtenVideoTime += duration;
    return S_OK;
}

// The packet's buffer holds a WAVEFORMATEX of 18 + cbSize bytes, then one Vorbis packet; the stream takes a
// copy of the packet alone, with the unit's time stamp. A unit without a packet after its header is refused.
HRESULT COGMFile3::WriteAudioPacket(IKrellCompressedAudioData* packet) {
    BYTE* buffer = nullptr;
    LONG size = 0;
    if (!packet || FAILED(packet->get_Buffer(&buffer)) || FAILED(packet->get_BufferSize(&size)) || !buffer ||
        size < static_cast<LONG>(sizeof(WAVEFORMATEX)))
        return ReportError(kErrInvalidArgument);
    const LONG headerLength = static_cast<LONG>(sizeof(WAVEFORMATEX)) + (buffer[16] | buffer[17] << 8);
    if (headerLength >= size) return ReportError(kErrInvalidArgument);

    ComPtr<IKrellMediaData> copy;
    packet->CreateDuplicate(kDuplicateProperties, copy.ReleaseAndGetAddressOf());
    if (!copy) return ReportError(kErrMemory);
    const LONG length = size - headerLength;
    BYTE* target = nullptr;
    if (FAILED(copy->AllocateBuffer(length)) || FAILED(copy->get_Buffer(&target)) || !target)
        return ReportError(kErrMemory);
    std::memcpy(target, buffer + headerLength, static_cast<std::size_t>(length));

    if (!outputStream.HasStream(OGMOutputStream::kAudioGroup) ||
        !outputStream.WritePacket(OGMOutputStream::kAudioGroup, copy.Get()))
        return ReportError(kErrUnexpected);
    return S_OK;
}

HRESULT COGMFile3::CloseFile() {
    Guard guard(componentMutex);
    if (Status == 1) {
        CloseReading();
        Status = 0;
        return S_OK;
    }
    if (Status != 2) return S_OK;

    if (!outputStream.HasFile()) return ReportError(kErrFileAccess);
    // A call after a failed one goes straight on to finishing the file: the encoders gave out everything
    // already.
    if (!writeEncodersEnded) {
        const HRESULT drained = EndWriteEncoders();
        if (FAILED(drained)) return drained;
        writeEncodersEnded = true;
    }

    // Ends every stream (its last page marked end-of-stream), writes every page still held in time order
    // and closes the file, which then takes its name. When that fails the file and the streams stay, so
    // CloseFile can be called again; a second failure in a row, or an output that failed for good, gives
    // the file up (whatever had its name is left as it was) and frees the object for another file.
    if (!outputStream.Close()) {
        const int reason = outputStream.SystemError();
        if (++failedCloses >= 2 || !outputStream.CanFinish()) FinishWriting(false);
        return ReportError(kErrFileAccess, reason);
    }
    FinishWriting(true);
    return S_OK;
}

HRESULT COGMFile3::AbandonFile() {
    Guard guard(componentMutex);
    if (Status == 1 || session.Opening()) return ReportError(kErrInvalidOperation);
    if (Status != 2) return S_OK;
    // What the encoders still hold is not wanted: they are ended without being drained.
    if (!writeEncodersEnded) {
        if (videoPresent && !CompressedVideo && videoCodec) videoCodec->EndEncoding();
        if (audioPresent && !CompressedAudio && audioCodec) audioCodec->EndEncoding();
    }
    FinishWriting(false);
    return S_OK;
}

void COGMFile3::FinishWriting(bool closed) {
    if (!closed) outputStream.Abandon();
    outputStream.ClearStreams();
    writeEncodersEnded = false;
    failedCloses = 0;
    Status = 0;
}

HRESULT COGMFile3::EndWriteEncoders() {
    if (videoPresent && !CompressedVideo) {
        if (!videoCodec) return ReportError(kErrControlNotInstalled);
        while (SUCCEEDED(videoCodec->PutInput(1, nullptr))) {
            ComPtr<IKrellCompressedVideoFrame> frame;
            const Encoded taken = NextEncoded(videoCodec.Get(), &frame);
            if (taken == Encoded::kNone) break;
            if (taken == Encoded::kWrongKind) return ReportError(kErrUnexpected);
            WriteVideoPacket(frame.Get());
        }
        videoCodec->EndEncoding();
    }
    // The audio encoder holds the last packets until it is told the stream ends; they belong in the file too.
    if (audioPresent && !CompressedAudio && audioCodec) {
        if (SUCCEEDED(audioCodec->PutInput(nullptr))) {
            for (bool more = true; more;) {
                ComPtr<IKrellCompressedAudioData> packet;
                switch (NextEncoded(audioCodec.Get(), &packet)) {
                    case Encoded::kNone:
                        more = false;
                        break;
                    case Encoded::kWrongKind:
                        return ReportError(kErrUnexpected);
                    case Encoded::kUnit:
                        WriteAudioPacket(packet.Get());
                        break;
                }
            }
        }
        audioCodec->EndEncoding();
    }
    return S_OK;
}
