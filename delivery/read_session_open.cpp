// Opening a file for reading: the media objects reading needs, the reader and its scan, the audio and text
// track selections, and the video stream described on the published format before its decoding path is
// chosen (delivery/decoding_path_choice.cpp).
#include <new>
#include <string>

#include "delivery/read_session.h"
#include "media_objects/class_ids.h"
#include "media_objects/codec_ids.h"
#include "media_objects/color_space.h"
#include "media_objects/create_media_object.h"
#include "ogg_reader/index_cache_folder.h"
#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_index_cache.h"

bool ReadSession::CreateMediaObjects() {
    audioDecoder = CreateMediaObject<IKrellAudioDecoder>(CLSID_KrellAudioDecoder);
    textOverlay = CreateMediaObject<IKrellTextOverlay>(CLSID_KrellTextOverlay);
    return audioDecoder && textOverlay;
}

HRESULT ReadSession::Open(const std::string& fileName, bool indexCache, ParseProgressSink* progress) {
    rawVideo = false;
    videoUndecodable = false;
    inputHeader = {};
    UseDecodingPath(nullptr, false);
    mediaInfo.Reset();
    reader.reset(new (std::nothrow) COgm(mediaInfo));
    if (!reader) return ReportError(kErrMemory);
    if (indexCache) {
        if (std::string folder = IndexCacheFolder::UserFolder(); !folder.empty())
            reader->SetIndexCache(OgmIndexCache(IndexCacheFolder(std::move(folder))));
    }
    if (!reader->Open(fileName)) {
        // A FIFO, a device or a directory is no file to read: an access error rather than a format error.
        const bool notRegular = reader->NotRegularFile();
        reader.reset();
        return ReportError(notRegular ? kErrFileAccess : kErrFileFormat);
    }
    bool parsed = false;
    {
        struct ScanFlag {
            bool& running;
            explicit ScanFlag(bool& flag) : running(flag) { running = true; }
            ~ScanFlag() { running = false; }
        } scan(opening);
        parsed = reader->Parse(progress);
    }
    if (!parsed) {
        reader.reset();
        return ReportError(kErrFileOpenCancelled);
    }
    // A file in which not one page of any stream is whole (the four bytes "OggS", a bare page header, a
    // first page cut short) holds nothing to read, as an empty file does.
    if (reader->StreamOrder().empty()) {
        reader.reset();
        return ReportError(kErrFileFormat);
    }
    textTrackActive = VARIANT_FALSE;
    return S_OK;
}

bool ReadSession::SelectAudioTrack(std::uint32_t track) {
    if (!reader || !reader->HasAudio()) return false;
    // A number outside the table (the setter takes one equal to the count, or negative) reads as zeros.
    const DWORD sampleRate = mediaInfo.GetAudioSampleRate(track);
    const std::int16_t channels = mediaInfo.GetAudioChannels(track);
    const std::int32_t bits = mediaInfo.GetAudioBitsPerSample(track);
    audioChannels = static_cast<WORD>(channels);
    audioSampleRate = sampleRate;
    audioBitsPerSample = static_cast<WORD>(bits != 0 ? bits : 16);
    // Decoded audio is always 16-bit PCM at the track's rate and channel count.
    audioDecoder->SetOutputFormat(static_cast<LONG>(sampleRate), channels, 16, 0);
    if (SUCCEEDED(audioDecoder->Restart(20))) reader->SelectAudioTrack(track);
    return true;
}

HRESULT ReadSession::OpenVideo(ComPtr<IKrellVideoFormat>& format, bool storedPacketsOnly, bool* present) {
    *present = false;
    if (!reader) return S_OK;
    // A video stream whose header describes no picture or frame rate a recording uses was not catalogued;
    // it is listed as skipped with the reason and the other streams open. When nothing else is read, a host
    // has nothing to play: the file fails as one whose video no decoder takes does.
    if (!reader->HasVideo() && reader->HasUnsupportedVideo() && !reader->HasAudio() && !reader->HasText()) {
        reader.reset();
        return ReportError(kErrVideoFormat);
    }
    if (!reader->HasVideo()) return S_OK;
    inputHeader.biSize = sizeof(BITMAPINFOHEADER);
    inputHeader.biWidth = mediaInfo.GetWidth();
    inputHeader.biHeight = mediaInfo.GetHeight();
    inputHeader.biPlanes = 1;
    inputHeader.biBitCount = static_cast<WORD>(mediaInfo.GetBitCount());
    inputHeader.biCompression = mediaInfo.GetFourCC();
    inputHeader.biSizeImage = static_cast<DWORD>(mediaInfo.GetBufferSize());

    // Headers that an earlier Theora file left on the format object belong to that file.
    if (ComPtr<IKrellVideoCodecFormat> codecFormat = format.As<IKrellVideoCodecFormat>())
        codecFormat->put_ExtraData(nullptr);
    const LONG width = mediaInfo.GetWidth(), height = mediaInfo.GetHeight();
    format->put_CodecId(kCodecNone);
    format->put_FourCC(mediaInfo.GetFourCC());
    format->put_ColorSpace(kColorYuv420);
    format->put_Width(width);
    format->put_Height(height);
    format->put_AspectRatioX(mediaInfo.GetAspectX() != 0 ? mediaInfo.GetAspectX() : width);
    format->put_AspectRatioY(mediaInfo.GetAspectY() != 0 ? mediaInfo.GetAspectY() : height);
    format->put_FrameRate(static_cast<double>(mediaInfo.GetFrameRate()));
    format->put_BitRate(static_cast<LONG>(mediaInfo.GetVideoBitrate()));

    if (int n = ChooseDecodingPath(format); n != kErrorNumberNone) {
        // No decoder takes the stream: a host that asked for such files gets its stored packets.
        if (n == kErrorNumberVideoFormat && storedPacketsOnly) n = UseStoredVideoPackets(format.Get());
        if (n != kErrorNumberNone) {
            reader.reset();
            return ReportError(ErrorForNumber(n));
        }
    }
    // The codec has taken its identifier; the published format names none.
    format->put_CodecId(kCodecNone);
    *present = true;
    return S_OK;
}

void ReadSession::SelectTextTrack(LONG track) {
    if (!reader || !reader->HasText()) return;
    if (track < 0) {
        textTrackActive = VARIANT_FALSE;
        return;
    }
    // A number equal to the count is refused by the reader, which keeps its current text track.
    reader->SelectTextTrack(static_cast<std::uint32_t>(track));
    textTrackActive = VARIANT_TRUE;
}
