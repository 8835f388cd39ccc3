// Opening a file for reading: the scan, then what it found published as formats, tracks and durations, and
// the decoding path of the video prepared. Also the track selections that the track-number properties repeat,
// and the reading half of closing.
#include <new>
#include <string>

#include "component/ogm_file.h"
#include "media_objects/codec_ids.h"
#include "media_objects/color_space.h"
#include "ogg_reader/index_cache_folder.h"
#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_index_cache.h"
#include "platform/bstr.h"

namespace {

// Catalogue durations are 100-ns units; the component publishes whole milliseconds.
double WholeMilliseconds(std::uint64_t units) {
    return static_cast<double>(units / OgmMediaInfo::kTimeScale);
}

}  // namespace

HRESULT COGMFile3::OpenFile(BSTR fileName) {
    Guard guard(componentMutex);
    // A progress sink calling back into OpenFile would reset the catalogue and replace the reader that the
    // scan under it is still filling.
    if (openingFile) return ReportError(kErrInvalidOperation);
    CloseFile();
    if (Status != 0) return ReportError(kErrInvalidOperation);

    session.rawVideo = false;
    session.videoUndecodable = false;
    session.inputHeader = {};
    session.UseDecodingPath(nullptr, false);
    session.mediaInfo.Reset();
    session.reader.reset(new (std::nothrow) COgm(session.mediaInfo));
    if (!session.reader) return ReportError(kErrMemory);
    if (indexCacheEnabled) {
        if (std::string folder = IndexCacheFolder::UserFolder(); !folder.empty())
            session.reader->SetIndexCache(OgmIndexCache(IndexCacheFolder(std::move(folder))));
    }
    if (!session.reader->Open(FileNameFromBstr(fileName))) {
        // A FIFO, a device or a directory is no file to read: an access error rather than a format error.
        const bool notRegular = session.reader->NotRegularFile();
        session.reader.reset();
        return notRegular ? ReportError(kErrFileAccess) : ReportErrorNumber(kErrorNumberFileFormat);
    }
    bool parsed = false;
    {
        struct ScanFlag {
            bool& running;
            explicit ScanFlag(bool& flag) : running(flag) { running = true; }
            ~ScanFlag() { running = false; }
        } scan(openingFile);
        parsed = session.reader->Parse(this);
    }
    if (!parsed) {
        session.reader.reset();
        return ReportError(kErrFileOpenCancelled);
    }
    // A file in which not one page of any stream is whole (the four bytes "OggS", a bare page header, a
    // first page cut short) holds nothing to read, as an empty file does.
    if (session.reader->StreamOrder().empty()) {
        session.reader.reset();
        return ReportErrorNumber(kErrorNumberFileFormat);
    }

    // Durations of a kind of stream the new file lacks would otherwise stay those of the previous file.
    session.audioDuration = 0.0;
    session.videoDuration = 0.0;
    audioPresent = VARIANT_FALSE;
    audioTracksCount = static_cast<LONG>(session.reader->GetAudioTrackCount());
    audioTrackNumber = 0;
    SetupAudioTrack();

    videoPresent = VARIANT_FALSE;
    // A video stream whose header describes no picture or frame rate a recording uses was not catalogued;
    // it is listed as skipped with the reason and the other streams open. When nothing else is read, a host
    // has nothing to play: the file fails as one whose video no decoder takes does.
    if (!session.reader->HasVideo() && session.reader->HasUnsupportedVideo() && !session.reader->HasAudio() &&
        !session.reader->HasText()) {
        session.reader.reset();
        return ReportErrorNumber(kErrorNumberVideoFormat);
    }
    if (session.reader->HasVideo()) {
        session.inputHeader.biSize = sizeof(BITMAPINFOHEADER);
        session.inputHeader.biWidth = session.mediaInfo.GetWidth();
        session.inputHeader.biHeight = session.mediaInfo.GetHeight();
        session.inputHeader.biPlanes = 1;
        session.inputHeader.biBitCount = static_cast<WORD>(session.mediaInfo.GetBitCount());
        session.inputHeader.biCompression = session.mediaInfo.GetFourCC();
        session.inputHeader.biSizeImage = static_cast<DWORD>(session.mediaInfo.GetBufferSize());

        // Headers that an earlier Theora file left on the format object belong to that file.
        if (ComPtr<IKrellVideoCodecFormat> codecFormat = videoFormat.As<IKrellVideoCodecFormat>())
            codecFormat->put_ExtraData(nullptr);
        const LONG width = session.mediaInfo.GetWidth(), height = session.mediaInfo.GetHeight();
        videoFormat->put_CodecId(kCodecNone);
        videoFormat->put_FourCC(session.mediaInfo.GetFourCC());
        videoFormat->put_ColorSpace(kColorYuv420);
        videoFormat->put_Width(width);
        videoFormat->put_Height(height);
        videoFormat->put_AspectRatioX(session.mediaInfo.GetAspectX() != 0 ? session.mediaInfo.GetAspectX()
                                                                          : width);
        videoFormat->put_AspectRatioY(session.mediaInfo.GetAspectY() != 0 ? session.mediaInfo.GetAspectY()
                                                                          : height);
        videoFormat->put_FrameRate(static_cast<double>(session.mediaInfo.GetFrameRate()));
        videoFormat->put_BitRate(static_cast<LONG>(session.mediaInfo.GetVideoBitrate()));

        if (int n = SetupVideoDecoder(); n != kErrorNumberNone) {
            // No decoder takes the stream: a host that asked for such files gets its stored packets.
            if (n == kErrorNumberVideoFormat && openUndecodableVideo) n = UseStoredVideoPackets();
            if (n != kErrorNumberNone) {
                session.reader.reset();
                return ReportErrorNumber(n);
            }
        }
        // The codec has taken its identifier; the published format names none.
        videoFormat->put_CodecId(kCodecNone);
        videoPresent = VARIANT_TRUE;
        session.videoDuration = WholeMilliseconds(session.mediaInfo.GetDuration());
    }

    session.textTrackActive = VARIANT_FALSE;
    dataTracksCount = static_cast<LONG>(session.reader->GetTextTrackCount());
    dataTrackNumber = 0;
    SetupTextTrack();

    Status = 1;
    return S_OK;
}

void COGMFile3::SetupAudioTrack() {
    if (!session.reader || !session.reader->HasAudio()) return;
    // A number outside the table (the setter takes one equal to the count, or negative) reads as zeros.
    const auto n = static_cast<std::uint32_t>(audioTrackNumber);
    const DWORD sampleRate = session.mediaInfo.GetAudioSampleRate(n);
    const std::int16_t channels = session.mediaInfo.GetAudioChannels(n);
    const std::int32_t bits = session.mediaInfo.GetAudioBitsPerSample(n);
    session.audioChannels = static_cast<WORD>(channels);
    session.audioSampleRate = sampleRate;
    session.audioBitsPerSample = static_cast<WORD>(bits != 0 ? bits : 16);

    audioFormat->put_FormatTag(static_cast<LONG>(session.mediaInfo.GetAudioFormatTag(n)));
    audioFormat->put_SampleRate(static_cast<LONG>(sampleRate));
    audioFormat->put_BitRate(static_cast<LONG>(session.mediaInfo.GetAudioBitrate(n)));
    audioFormat->put_Channels(channels);
    audioFormat->put_BitsPerSample(session.audioBitsPerSample);
    audioFormat->put_OptionA(1);
    audioFormat->put_OptionB(3);

    // Decoded audio is always 16-bit PCM at the track's rate and channel count.
    session.audioDecoder->SetOutputFormat(static_cast<LONG>(sampleRate), channels, 16, 0);
    if (SUCCEEDED(session.audioDecoder->Restart(20))) session.reader->SelectAudioTrack(n);
    // Set whatever the restart and the selection gave: a track whose format the wave format builder does not
    // know stays announced, while the reader keeps its earlier current track and block.
    audioPresent = VARIANT_TRUE;
    session.audioDuration = WholeMilliseconds(session.mediaInfo.GetAudioDuration(n));
}

void COGMFile3::SetupTextTrack() {
    if (!session.reader || !session.reader->HasText()) return;
    if (dataTrackNumber < 0) {
        session.textTrackActive = VARIANT_FALSE;
        return;
    }
    // A number equal to the count is refused by the reader, which keeps its current text track.
    session.reader->SelectTextTrack(static_cast<std::uint32_t>(dataTrackNumber));
    session.textTrackActive = VARIANT_TRUE;
}

void COGMFile3::CloseReading() {
    textCues.clear();
    storedAudioReaders.clear();
    session.Close();
    audioTrackNumber = 0;
}
