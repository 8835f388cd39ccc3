#include "media_library/video_codec/video_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "media_library/video_codec/theora_headers.h"
#include "media_library/video_codec/video_codec_ids.h"
#include "media_objects/class_ids.h"
#include "media_objects/color_space.h"
#include "platform/usable_cores.h"
#include "platform/variant.h"
#include "platform/win_media_types.h"

namespace {

constexpr LONG kDefaultQuality = 48;
// The longest a picture handed to the encoder lasts, in frame periods (over 11 hours at 25 frames per
// second): a duration beyond it is taken as this, so that a host's odd value cannot make the encoder write
// repeats without end.
constexpr double kMaxFramesPerPicture = 1 << 20;

// Library calls below throw only std::bad_alloc (from the containers); it must not cross the interface.
template <class F>
HRESULT Guarded(F&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

std::vector<BYTE> ReadExtraData(IKrellVideoCodecFormat* format) {
    std::vector<BYTE> bytes;
    SAFEARRAY* array = nullptr;
    if (FAILED(format->get_ExtraData(&array)) || !array) return bytes;
    void* data = nullptr;
    if (SafeArrayGetDim(array) == 1 && SUCCEEDED(SafeArrayAccessData(array, &data))) {
        const BYTE* begin = static_cast<const BYTE*>(data);
        bytes.assign(begin, begin + array->rgsabound[0].cElements);
        SafeArrayUnaccessData(array);
    }
    SafeArrayDestroy(array);
    return bytes;
}

// Frame threads beyond this many decode no faster (measured on 720p Theora and MPEG-4 with 15 cores) while
// each adds a picture to the decoder's delay, which every seek pays for: 8 threads seek in half the time of
// 15.
constexpr unsigned kMaxDecoderThreads = 8;

int DecoderThreads() {
    return static_cast<int>(std::min(UsableCores(), kMaxDecoderThreads));
}

// What libavcodec's Theora decoder takes: the three headers in Xiph lacing. Nothing when the format's block
// does not hold three headers; the decoder then refuses to open.
std::vector<BYTE> TheoraExtradata(const std::vector<BYTE>& block) {
    TheoraHeaderPackets packets;
    if (!SplitTheoraHeaders(block, &packets)) return {};
    return XiphLaceHeaders(packets);
}

// The source view of a frame handed to the encoder. Only the colour codes of uncompressed frames are taken;
// every plane must lie inside the frame's buffer.
HRESULT DescribeFrame(IKrellUncompressedVideoFrame* frame, SourcePicture* picture) {
    ULONG color = 0;
    LONG width = 0, height = 0;
    BYTE* buffer = nullptr;
    LONG bufferSize = 0;
    HRESULT hr = frame->get_ColorSpace(&color);
    if (SUCCEEDED(hr)) hr = frame->get_Width(&width);
    if (SUCCEEDED(hr)) hr = frame->get_Height(&height);
    if (SUCCEEDED(hr)) hr = frame->get_Buffer(&buffer);
    if (SUCCEEDED(hr)) hr = frame->get_BufferSize(&bufferSize);
    if (FAILED(hr)) return hr;
    if (width <= 0 || height <= 0 || !buffer || bufferSize <= 0) return E_INVALIDARG;

    const bool bottomUp = (color & kColorBottomUp) != 0;
    int planes = 1;
    switch (color & kColorMask) {
        case kColorYuv420:
            picture->format = AV_PIX_FMT_YUV420P, planes = 3;
            break;
        case kColorRgb32:
            picture->format = AV_PIX_FMT_BGR0;
            break;
        case kColorRgb24:
            picture->format = AV_PIX_FMT_BGR24;
            break;
        case kColorRgb16:
            picture->format = AV_PIX_FMT_RGB555LE;
            break;
        default:
            return E_INVALIDARG;
    }
    const BYTE* bufferEnd = buffer + bufferSize;
    for (int i = 0; i < planes; ++i) {
        BYTE* plane = nullptr;
        LONG stride = 0;
        hr = frame->get_Plane(i, &plane);
        if (SUCCEEDED(hr)) hr = frame->get_Stride(i, &stride);
        if (FAILED(hr)) return hr;
        const LONG rows = i == 0 ? height : (height + 1) / 2;
        const LONG rowBytes =
            i == 0 ? (planes == 3 ? width : width * RgbBytesPerPixel(color)) : (width + 1) / 2;
        if (!plane || plane < buffer || stride < rowBytes) return E_INVALIDARG;
        const std::ptrdiff_t span = static_cast<std::ptrdiff_t>(rows - 1) * stride + rowBytes;
        if (span > bufferEnd - plane) return E_INVALIDARG;
        if (bottomUp) {
            picture->data[i] = plane + static_cast<std::ptrdiff_t>(rows - 1) * stride;
            picture->linesize[i] = -stride;
        } else {
            picture->data[i] = plane;
            picture->linesize[i] = stride;
        }
    }
    picture->width = width;
    picture->height = height;
    return S_OK;
}

// The object's IUnknown, the pointer that tells objects apart; null for none.
const IUnknown* IdentityOf(IUnknown* object) {
    ComPtr<IUnknown> identity = QueryAs<IUnknown>(object);
    return identity.Get();
}

}  // namespace

HRESULT CVideoCodec::get_State(LONG* state) {
    if (!state) return E_POINTER;
    *state = mode_ == Mode::kStopped ? kCodecStopped : kCodecRunning;
    return S_OK;
}

// Every picture comes out as I420: other layouts are converted on the way out.
HRESULT CVideoCodec::get_OutputColorSpace(ULONG* color) {
    if (!color) return E_POINTER;
    *color = kColorYuv420;
    return S_OK;
}

HRESULT CVideoCodec::put_InputFormat(IKrellMediaFormat* format) {
    if (!format) return E_POINTER;
    return Guarded([&]() -> HRESULT {
        ComPtr<IKrellVideoFormat> video = QueryAs<IKrellVideoFormat>(format);
        if (!video) return E_NOINTERFACE;
        InputFormat input;
        HRESULT hr = video->get_CodecId(&input.codecId);
        if (SUCCEEDED(hr)) hr = video->get_FourCC(&input.fourcc);
        if (SUCCEEDED(hr)) hr = video->get_Width(&input.width);
        if (SUCCEEDED(hr)) hr = video->get_Height(&input.height);
        if (SUCCEEDED(hr)) hr = video->get_FrameRate(&input.frameRate);
        if (FAILED(hr)) return hr;
        video->get_AspectRatioX(&input.aspectX);
        video->get_AspectRatioY(&input.aspectY);
        // Identifier 0 describes uncompressed pictures (input to the encoder); Theora is decoded and encoded;
        // every other identifier needs its decoder in this libavcodec build.
        if (input.codecId != kCodecNone && input.codecId != kCodecTheora &&
            !FindVideoDecoder(input.codecId, input.fourcc))
            return E_INVALIDARG;
        input.quality = kDefaultQuality;
        if (ComPtr<IKrellVideoCodecFormat> codecFormat = QueryAs<IKrellVideoCodecFormat>(format)) {
            input.extraData = ReadExtraData(codecFormat.Get());
            LONG quality = kDefaultQuality;
            if (SUCCEEDED(codecFormat->get_Quality(&quality))) input.quality = quality;
        }
        ComPtr<IKrellMediaFormat> copy;
        if (SUCCEEDED(format->CreateDuplicate(copy.ReleaseAndGetAddressOf())))
            input.format = copy.As<IKrellVideoFormat>();
        input_ = std::move(input);
        haveInput_ = true;
        return S_OK;
    });
}

void CVideoCodec::Stop() {
    decoder_.Close();
    heldPicture_.reset();
    ForgetDiscarded();
    encoder_.Close();
    encoded_.clear();
    encoderFormat_ = nullptr;
    framesEncoded_ = 0;
    mode_ = Mode::kStopped;
}

HRESULT CVideoCodec::BeginDecoding() {
    Stop();
    if (!haveInput_) return E_UNEXPECTED;
    return Guarded([&]() -> HRESULT {
        VideoDecoderSetup setup;
        setup.codec = FindVideoDecoder(input_.codecId, input_.fourcc);
        if (!setup.codec) return E_FAIL;
        setup.width = input_.width > 0 ? input_.width : 0;
        setup.height = input_.height > 0 ? input_.height : 0;
        setup.fourcc = input_.fourcc;
        setup.extradata =
            input_.codecId == kCodecTheora ? TheoraExtradata(input_.extraData) : input_.extraData;
        setup.threads = DecoderThreads();
        if (!decoder_.Open(setup)) return E_FAIL;
        decoderThreads_ = setup.threads;
        skipEndReached_ = false;
        drainAtSkipEnd_ = true;
        mode_ = Mode::kDecoding;
        return S_OK;
    });
}

HRESULT CVideoCodec::EndDecoding() {
    if (mode_ == Mode::kDecoding) Stop();
    return S_OK;
}

HRESULT CVideoCodec::BeginEncoding() {
    Stop();
    if (!haveInput_) return E_UNEXPECTED;
    return Guarded([&]() -> HRESULT {
        TheoraEncoderSettings settings;
        if (!FrameRateFraction(input_.frameRate, &settings.fpsNumerator, &settings.fpsDenominator))
            return E_INVALIDARG;
        settings.width = input_.width;
        settings.height = input_.height;
        settings.quality = input_.quality;
        if (!encoder_.Open(settings)) return E_INVALIDARG;
        fpsNumerator_ = settings.fpsNumerator;
        fpsDenominator_ = settings.fpsDenominator;
        HRESULT hr = MakeEncoderFormat(&encoderFormat_);
        if (FAILED(hr)) {
            Stop();
            return hr;
        }
        mode_ = Mode::kEncoding;
        return S_OK;
    });
}

HRESULT CVideoCodec::EndEncoding() {
    if (mode_ == Mode::kEncoding) Stop();
    return S_OK;
}

HRESULT CVideoCodec::MakeEncoderFormat(ComPtr<IKrellMediaFormat>* format) {
    ComPtr<IKrellVideoCodecFormat> codecFormat;
    HRESULT hr = CreateMediaObject(CLSID_KrellTheoraVideoFormat, IidOf<IKrellVideoCodecFormat>(),
                                   codecFormat.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr)) return hr;
    codecFormat->SetDefaultProperties();
    if (input_.format) codecFormat->CopyFrom(input_.format.Get());
    ComPtr<IKrellVideoFormat> video = codecFormat.As<IKrellVideoFormat>();
    if (!video) return E_NOINTERFACE;
    video->put_CodecId(kCodecTheora);
    video->put_FourCC(MakeFourCC("THEO"));
    video->put_Width(input_.width);
    video->put_Height(input_.height);
    video->put_FrameRate(static_cast<double>(fpsNumerator_) / fpsDenominator_);
    video->put_ColorSpace(kColorYuv420);
    codecFormat->put_Quality(input_.quality);

    const std::vector<BYTE>& headers = encoder_.Headers();
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(headers.size()));
    if (!array) return E_OUTOFMEMORY;
    void* data = nullptr;
    hr = SafeArrayAccessData(array, &data);
    if (SUCCEEDED(hr)) {
        std::memcpy(data, headers.data(), headers.size());
        SafeArrayUnaccessData(array);
        hr = codecFormat->put_ExtraData(array);
    }
    SafeArrayDestroy(array);
    if (FAILED(hr)) return hr;
    *format = video.As<IKrellMediaFormat>();
    return *format ? S_OK : E_NOINTERFACE;
}

HRESULT CVideoCodec::PutInput(LONG endOfStream, IKrellMediaData* frame) {
    return Guarded([&]() -> HRESULT {
        switch (mode_) {
            case Mode::kDecoding:
                return PutDecoderInput(endOfStream, frame);
            case Mode::kEncoding:
                return PutEncoderInput(endOfStream, frame);
            case Mode::kStopped:
                break;
        }
        return E_UNEXPECTED;
    });
}

HRESULT CVideoCodec::PutDecoderInput(LONG endOfStream, IKrellMediaData* frame) {
    if (frame) {
        VARIANT_BOOL discontinuity = VARIANT_FALSE;
        if (SUCCEEDED(frame->get_IsDiscontinuity(&discontinuity)) && discontinuity) {
            // A jump in the stream: what the decoder holds belongs to the old position.
            decoder_.Flush();
            heldPicture_.reset();
            ForgetDiscarded();
            // Whether the caller read on after the last skip is judged on the packets up to the jump, not on
            // those of the new position.
            FinishSkip();
        }
        BYTE* buffer = nullptr;
        LONG bufferSize = 0, dataSize = 0;
        HRESULT hr = frame->get_Buffer(&buffer);
        if (SUCCEEDED(hr)) hr = frame->get_BufferSize(&bufferSize);
        if (SUCCEEDED(hr)) hr = frame->get_DataSize(&dataSize);
        if (FAILED(hr)) return hr;
        if (dataSize < 0 || dataSize > bufferSize || (dataSize > 0 && !buffer)) return E_INVALIDARG;

        FrameTimes times;
        VARIANT_BOOL valid = VARIANT_FALSE;
        if (SUCCEEDED(frame->get_TimeStampValid(&valid)) && valid)
            times.timeStampValid = SUCCEEDED(frame->get_TimeStamp(&times.timeStamp));
        valid = VARIANT_FALSE;
        if (SUCCEEDED(frame->get_DurationValid(&valid)) && valid)
            times.durationValid = SUCCEEDED(frame->get_Duration(&times.duration));
        VARIANT_BOOL key = VARIANT_FALSE;
        if (ComPtr<IKrellCompressedVideoFrame> compressed = QueryAs<IKrellCompressedVideoFrame>(frame))
            compressed->get_IsKeyFrame(&key);

        if (!decoder_.PutPacket({buffer, static_cast<std::size_t>(dataSize)}, key != VARIANT_FALSE, times))
            return E_OUTOFMEMORY;
        // A caller skipping to the discard time needs the picture shown there and the one after it, whose
        // packet is the first later than that time. Once that packet is in, the decoder gives them out at
        // once instead of after the packets its frame threads would wait for: a seek reads and decodes
        // nothing beyond its picture. A caller that read on after its last skip (a host playing from a
        // seek) would only have the decoder decode those packets again: it keeps the frame threads' delay.
        if (skipEndReached_) {
            ++packetsAfterSkipEnd_;
        } else if (discardBefore_ > -std::numeric_limits<double>::infinity() && times.timeStampValid &&
                   times.timeStamp > discardBefore_) {
            ReachSkipEnd();
        }
    }
    if (endOfStream) decoder_.PutEndOfStream();
    return S_OK;
}

HRESULT CVideoCodec::PutEncoderInput(LONG endOfStream, IKrellMediaData* frame) {
    // libtheora gives each picture's packet as soon as it has the picture, so the end of the stream leaves
    // nothing to flush: GetOutput hands out what is queued.
    (void)endOfStream;
    if (!frame) return S_OK;
    ComPtr<IKrellUncompressedVideoFrame> picture = QueryAs<IKrellUncompressedVideoFrame>(frame);
    if (!picture) return E_NOINTERFACE;
    SourcePicture source;
    HRESULT hr = DescribeFrame(picture.Get(), &source);
    if (FAILED(hr)) return hr;

    const double frameDuration = 1000.0 * fpsDenominator_ / fpsNumerator_;
    // A picture with a duration lasts the frame periods it covers (a dropped or repeated frame in the
    // source), at least one.
    long long frames = 1;
    double duration = 0.0;
    VARIANT_BOOL valid = VARIANT_FALSE;
    if (SUCCEEDED(frame->get_DurationValid(&valid)) && valid && SUCCEEDED(frame->get_Duration(&duration)) &&
        duration > frameDuration)
        frames = std::llround(std::min(duration / frameDuration, kMaxFramesPerPicture));
    std::vector<TheoraPacket> packets;
    if (!encoder_.Encode(source, frames, &packets)) return E_FAIL;
    double timeStamp = 0.0;
    valid = VARIANT_FALSE;
    if (!(SUCCEEDED(frame->get_TimeStampValid(&valid)) && valid &&
          SUCCEEDED(frame->get_TimeStamp(&timeStamp))))
        timeStamp = static_cast<double>(framesEncoded_) * frameDuration;
    for (TheoraPacket& packet : packets) {
        encoded_.push_back(EncodedFrame{std::move(packet), timeStamp});
        timeStamp += frameDuration;
        ++framesEncoded_;
    }
    return S_OK;
}

HRESULT CVideoCodec::GetOutput(IKrellMediaData** output) {
    if (!output) return E_POINTER;
    *output = nullptr;
    return Guarded([&]() -> HRESULT {
        switch (mode_) {
            case Mode::kDecoding:
                return GetDecoderOutput(output);
            case Mode::kEncoding:
                return GetEncoderOutput(output);
            case Mode::kStopped:
                break;
        }
        return E_UNEXPECTED;
    });
}

HRESULT CVideoCodec::GetDecoderOutput(IKrellMediaData** output) {
    if (!heldPicture_) heldPicture_ = decoder_.GetPicture(&heldTimes_);
    if (!heldPicture_) return S_FALSE;
    const bool discard = heldTimes_.timeStampValid && heldTimes_.timeStamp < discardBefore_;
    // The picture stays held when no frame can be made for it, so a later call can still deliver it.
    HRESULT hr = MakePicture(*heldPicture_, heldTimes_, output, !discard);
    if (FAILED(hr)) return hr;
    if (discard) {
        // libavcodec's pictures are reference-counted: keeping one costs no copy. The oldest makes way.
        discarded_[nextDiscarded_] = {IdentityOf(*output), std::move(heldPicture_), heldTimes_};
        nextDiscarded_ = (nextDiscarded_ + 1) % discarded_.size();
    }
    heldPicture_.reset();
    return hr;
}

void CVideoCodec::ForgetDiscarded() {
    for (DiscardedPicture& kept : discarded_) kept = {};
}

HRESULT CVideoCodec::put_DiscardBefore(double time) {
    discardBefore_ = std::isnan(time) ? -std::numeric_limits<double>::infinity() : time;
    if (discardBefore_ > -std::numeric_limits<double>::infinity()) FinishSkip();  // a new skip
    return S_OK;
}

void CVideoCodec::FinishSkip() {
    // The caller read on after the last skip when it put in more packets than the frame threads needed to
    // give the pictures at its end out (none once the decoder was drained there).
    if (skipEndReached_) drainAtSkipEnd_ = packetsAfterSkipEnd_ <= (skipEndDrained_ ? 0 : decoderThreads_);
    skipEndReached_ = false;
    skipEndDrained_ = false;
    packetsAfterSkipEnd_ = 0;
}

HRESULT CVideoCodec::EndSkip() {
    if (mode_ != Mode::kDecoding) return E_UNEXPECTED;
    if (!skipEndReached_) ReachSkipEnd();
    // Drained with nothing put in since: the pictures of the packets in come out now, and no more.
    return skipEndDrained_ && packetsAfterSkipEnd_ == 0 ? S_OK : S_FALSE;
}

void CVideoCodec::ReachSkipEnd() {
    skipEndReached_ = true;
    skipEndDrained_ = drainAtSkipEnd_ && decoder_.DrainEarly();
}

HRESULT CVideoCodec::get_DiscardBefore(double* time) {
    if (!time) return E_POINTER;
    *time = discardBefore_;
    return S_OK;
}

HRESULT CVideoCodec::GetDiscardedPicture(IKrellMediaData* frame, IKrellMediaData** picture) {
    if (!picture) return E_POINTER;
    *picture = nullptr;
    const IUnknown* identity = IdentityOf(frame);
    if (!identity) return S_FALSE;
    return Guarded([&]() -> HRESULT {
        // Newest first: a frame the caller still holds may sit where an older, released one was.
        for (std::size_t i = 1; i <= discarded_.size(); ++i) {
            const DiscardedPicture& kept =
                discarded_[(nextDiscarded_ + discarded_.size() - i) % discarded_.size()];
            if (kept.picture && kept.handedOut == identity)
                return MakePicture(*kept.picture, kept.times, picture);
        }
        return S_FALSE;
    });
}

HRESULT CVideoCodec::MakePicture(const AVFrame& picture, const FrameTimes& times, IKrellMediaData** output,
                                 bool pixels) {
    ComPtr<IKrellUncompressedVideoFrame> frame;
    HRESULT hr = CreateMediaObject(CLSID_KrellUncompressedVideoFrame, IidOf<IKrellUncompressedVideoFrame>(),
                                   frame.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr)) return hr;
    hr = frame->put_ColorSpace(kColorYuv420);
    if (SUCCEEDED(hr)) hr = frame->put_Width(picture.width);
    if (SUCCEEDED(hr)) hr = frame->put_Height(picture.height);
    if (SUCCEEDED(hr) && input_.aspectX > 0 && input_.aspectY > 0) {
        frame->put_AspectRatioX(input_.aspectX);
        frame->put_AspectRatioY(input_.aspectY);
    }
    if (SUCCEEDED(hr)) hr = frame->SetDefaultProperties();
    if (SUCCEEDED(hr) && pixels) hr = CopyPixels(picture, frame.Get());
    if (FAILED(hr)) return hr;
    if (times.timeStampValid) frame->put_TimeStamp(times.timeStamp);
    if (times.durationValid) frame->put_Duration(times.duration);
    *output = frame.Detach();
    return S_OK;
}

HRESULT CVideoCodec::CopyPixels(const AVFrame& picture, IKrellUncompressedVideoFrame* frame) {
    HRESULT hr = frame->AllocateBuffer(-1);
    I420Target target;
    for (int i = 0; i < 3 && SUCCEEDED(hr); ++i) {
        LONG stride = 0;
        hr = frame->get_Plane(i, &target.data[i]);
        if (SUCCEEDED(hr)) hr = frame->get_Stride(i, &stride);
        target.linesize[i] = stride;
    }
    if (FAILED(hr)) return hr;
    target.width = picture.width;
    target.height = picture.height;
    return converter_.ToI420(SourceOf(picture), target) ? S_OK : E_FAIL;
}

HRESULT CVideoCodec::GetEncoderOutput(IKrellMediaData** output) {
    if (encoded_.empty()) return S_FALSE;
    const EncodedFrame& encoded = encoded_.front();
    ComPtr<IKrellCompressedVideoFrame> frame;
    HRESULT hr = CreateMediaObject(CLSID_KrellCompressedVideoFrame, IidOf<IKrellCompressedVideoFrame>(),
                                   frame.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr)) return hr;
    const std::vector<BYTE>& bytes = encoded.packet.data;
    hr = frame->AllocateBuffer(static_cast<LONG>(bytes.size()));
    BYTE* buffer = nullptr;
    if (SUCCEEDED(hr)) hr = frame->get_Buffer(&buffer);
    if (FAILED(hr)) return hr;
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    frame->put_IsKeyFrame(encoded.packet.keyFrame ? VARIANT_TRUE : VARIANT_FALSE);
    frame->put_TimeStamp(encoded.timeStamp);
    frame->put_Duration(1000.0 * fpsDenominator_ / fpsNumerator_);
    encoded_.pop_front();
    *output = frame.Detach();
    return S_OK;
}

HRESULT CVideoCodec::get_OutputFormat(IKrellMediaFormat** format) {
    if (!format) return E_POINTER;
    *format = nullptr;
    if (mode_ == Mode::kEncoding) return encoderFormat_->CreateDuplicate(format);
    // Decoding: the input's description with the pictures' colour code and no codec. Stopped: nothing to say.
    if (mode_ != Mode::kDecoding || !input_.format) return E_UNEXPECTED;
    ComPtr<IKrellMediaFormat> copy;
    HRESULT hr = input_.format->CreateDuplicate(copy.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<IKrellVideoFormat> video = copy.As<IKrellVideoFormat>();
    if (!video) return E_NOINTERFACE;
    video->put_ColorSpace(kColorYuv420);
    video->put_CodecId(kCodecNone);
    *format = copy.Detach();
    return S_OK;
}

HRESULT CVideoCodec::get_TransformFilter(IUnknown** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    if (!transformFilter_) {
        HRESULT hr = CreateMediaObject(CLSID_KrellVideoTransformFilter, IID_IUnknown,
                                       transformFilter_.ReleaseAndGetVoidAddressOf());
        if (FAILED(hr)) return hr;
    }
    return transformFilter_.CopyTo(filter);
}

namespace {

HRESULT CreateVideoCodec(REFIID riid, void** object) {
    return CreateComObject<CVideoCodec>(riid, object);
}

}  // namespace

KRELL_MEDIA_CLASS(CLSID_KrellVideoCodec, "VideoCodec", CreateVideoCodec);
