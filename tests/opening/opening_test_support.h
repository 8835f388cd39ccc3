// Helpers of the opening tests: the component created from the real modules (media library and component,
// registered in process against a private empty registry), a peer that reads the object's state, a progress
// sink, small synthetic OGM files, and ffprobe's and ffmpeg's view of a file.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "component/ogm_file.h"
#include "delivery/decompressor_path.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/error_info.h"
#include "tests/support/component_calls.h"
#include "tests/support/linked_component.h"
#include "tests/support/module_environment.h"

// The modules registered in process with the video codec spy before them; removes the synthetic files at
// the end.
class OpeningEnvironment : public ModuleEnvironment {
  public:
    OpeningEnvironment() : ModuleEnvironment("krell-opening") {}

  protected:
    void RegisterExtras() override;
    void RevokeExtras() override;
};

// Reads what OpenFile leaves in the object: the component's properties and, through its accessors, the read
// session's state.
class COGMFile3TestPeer {
  public:
    static COGMFile3& Of(IOGMFile3* c) { return *static_cast<COGMFile3*>(c); }
    static const ReadSession& Session(IOGMFile3* c) { return Of(c).session; }
    static LONG Status(IOGMFile3* c) { return Of(c).Status; }
    static bool RawVideo(IOGMFile3* c) { return Session(c).RawVideo(); }
    static VARIANT_BOOL AudioPresent(IOGMFile3* c) { return Of(c).audioPresent; }
    static VARIANT_BOOL VideoPresent(IOGMFile3* c) { return Of(c).videoPresent; }
    static VARIANT_BOOL TextTrackActive(IOGMFile3* c) {
        return Session(c).TextTrackActive() ? VARIANT_TRUE : VARIANT_FALSE;
    }
    static WORD AudioChannels(IOGMFile3* c) { return Session(c).AudioChannels(); }
    static DWORD AudioSampleRate(IOGMFile3* c) { return Session(c).AudioSampleRate(); }
    static WORD AudioBitsPerSample(IOGMFile3* c) { return Session(c).AudioBitsPerSample(); }
    // The decompressor path of the open file; null on the other paths.
    static const DecompressorPath* Vfw(IOGMFile3* c) {
        return dynamic_cast<const DecompressorPath*>(Session(c).PicturePath());
    }
    static HIC Decompressor(IOGMFile3* c) { return Vfw(c) ? Vfw(c)->Decompressor() : nullptr; }
    static BYTE* DecompressorBuffer(IOGMFile3* c) { return Vfw(c) ? Vfw(c)->InputBuffer() : nullptr; }
    static std::size_t DecompressorBufferSize(IOGMFile3* c) { return Vfw(c) ? Vfw(c)->InputBufferSize() : 0; }
    static const BITMAPINFOHEADER& InputHeader(IOGMFile3* c) { return Session(c).InputHeader(); }
    static const BITMAPINFOHEADER& OutputHeader(IOGMFile3* c) {
        static const BITMAPINFOHEADER none{};
        return Vfw(c) ? Vfw(c)->PictureHeader() : none;
    }
    static IKrellVideoFormat* VideoFormat(IOGMFile3* c) { return Of(c).videoFormat.Get(); }
    static IKrellAudioFormat* AudioFormat(IOGMFile3* c) { return Of(c).audioFormat.Get(); }
    static IKrellVideoCodec* VideoCodec(IOGMFile3* c) { return Of(c).videoCodec.Get(); }
    static const COgm* Reader(IOGMFile3* c) { return Session(c).Reader(); }
    static const OgmMediaInfo& MediaInfo(IOGMFile3* c) { return Session(c).MediaInfo(); }
    static bool DiscontinuityPending(IOGMFile3* c) { return Session(c).DiscontinuityPending(); }
};

// The published video format, read back.
struct VideoFormatValues {
    DWORD fourcc = 0;
    LONG width = 0, height = 0, aspectX = 0, aspectY = 0, bitRate = 0, codecId = -1;
    ULONG color = 0;
    double frameRate = 0.0;
};
VideoFormatValues ReadVideoFormat(IKrellVideoFormat* format);
struct AudioFormatValues {
    LONG tag = 0, sampleRate = 0, bitRate = 0, channels = 0, bits = 0, optionA = 0, optionB = 0;
};
AudioFormatValues ReadAudioFormat(IKrellAudioFormat* format);

// A ProcessVideoFile sink; `action` runs on every event with the percent and the cancel word.
class ProgressSink final : public IDispatch {
  public:
    using Action = std::function<void(LONG percent, SHORT* cancel)>;
    explicit ProgressSink(Action action) : action_(std::move(action)) {}

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override { return --references_; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override;

    int Events() const { return events_; }

  private:
    Action action_;
    int events_ = 0;
    ULONG references_ = 1;  // lives on the test's stack; the count only has to stay positive
};
// Advises `sink` on the component's event point while it lives.
class Advised {
  public:
    Advised(IOGMFile3* component, ProgressSink* sink);
    ~Advised();

  private:
    ComPtr<IConnectionPoint> point_;
    DWORD cookie_ = 0;
};

// Synthetic OGM files, written into the program's temporary folder.
struct SyntheticVideo {
    const char* fourcc = "XVID";  // four characters; "\0\0\0\0" for BI_RGB
    std::int16_t bits = 24;
    std::int32_t width = 64, height = 48;
    std::int32_t bufferSize = 64 * 48 * 3;
    int frames = 10;  // at 25 per second, each a key packet of 50 bytes
};
struct SyntheticAudio {
    const char* tag = "1";  // hexadecimal format tag
    std::int16_t channels = 2;
    std::int32_t rate = 8000;
    std::int16_t bits = 16;
};
struct SyntheticFile {
    bool video = true;
    SyntheticVideo videoStream;
    std::vector<SyntheticAudio> audio;
    int textTracks = 0;
};
std::string WriteSyntheticOgm(const std::string& name, const SyntheticFile& file);

// One stream as ffprobe reports it (key=value pairs of -show_streams).
using ProbeStream = std::map<std::string, std::string>;
std::vector<ProbeStream> ProbeStreams(const std::string& path);
// The first picture of a file decoded by ffmpeg as top-down 24-bit BGR rows.
std::vector<unsigned char> FfmpegFirstPictureBgr(const std::string& path);
