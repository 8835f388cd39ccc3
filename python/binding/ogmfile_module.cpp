// _ogmfile: the native half of the Python package. It holds one component per open file and reaches it only
// through IOGMFile3, IKrellOGMFileExtension and the media objects, with the modules registered in process as
// the tool registers them. Every call into the component runs with the GIL released; the component's own
// mutex serialises the calls on one object, and the Python side keeps one handle's reads in order.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "component/ogm_file_extension.h"
#include "component/ogm_file_interface.h"
#include "media_objects/color_space.h"
#include "media_objects/media_data.h"
#include "platform/bstr.h"
#include "platform/error_info.h"
#include "tools/ogmfile/component_host.h"
#include "tools/ogmfile/contact_sheet_file.h"
#include "tools/ogmfile/frame_picture.h"
#include "tools/ogmfile/info_json.h"
#include "tools/ogmfile/info_report.h"
#include "tools/ogmfile/media_buffers.h"
#include "tools/ogmfile/open_file.h"
#include "tools/ogmfile/remux.h"
#include "tools/ogmfile/rgb_image.h"
#include "tools/ogmfile/tool_error.h"

namespace py = pybind11;

namespace {

// A failed call: the component's code, its fixed message and the system's reason when the description
// carries one ("File access error. (No space left on device)").
struct ComponentFailure {
    std::string context;
    std::optional<HRESULT> hr;
    std::string message;
    std::string reason;
};

[[noreturn]] void Fail(HRESULT hr, const std::string& context, const std::string& fallbackReason = {}) {
    ComponentFailure failure{context, hr, {}, fallbackReason};
    ComPtr<IErrorInfo> info;
    BStr description;
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info &&
        SUCCEEDED(info->GetDescription(description.ReleaseAndGetAddressOf())) && description.Length() > 0) {
        const std::string text = description.Utf8();
        const std::size_t open = text.find(". (");
        if (open != std::string::npos && text.back() == ')') {
            failure.message = text.substr(0, open + 1);
            failure.reason = text.substr(open + 3, text.size() - open - 4);
        } else {
            failure.message = text;
        }
    } else {
        failure.message = ErrorMessage(hr);  // codes that come without an error object
    }
    throw failure;
}

void Check(HRESULT hr, const std::string& context) {
    if (FAILED(hr)) Fail(hr, context);
}

// The modules are registered once for the life of the process: the interpreter may unload nothing of them
// while any handle or frame lives, so the host is never torn down.
const ComponentHost& Host() {
    static const ComponentHost* host = new ComponentHost(false);
    return *host;
}

ComPtr<IOGMFile3> OpenComponent(const std::string& path, bool compressedVideo) {
    ComPtr<IOGMFile3> component = Host().CreateComponent();
    component->put_CompressedVideo(compressedVideo ? VARIANT_TRUE : VARIANT_FALSE);
    ComPtr<IKrellOGMFileExtension> extension = QueryAs<IKrellOGMFileExtension>(component.Get());
    if (const char* off = std::getenv(kNoIndexCacheVariable); off && *off && extension)
        extension->put_IndexCacheEnabled(VARIANT_FALSE);
    BStr name = BStr::FromFileName(path);
    const HRESULT hr = component->OpenFile(name.Get());
    // The component reports every file it cannot read alike; the file system says why.
    if (FAILED(hr)) Fail(hr, path, WhyUnreadable(path));
    return component;
}

py::array_t<std::uint8_t> PlaneArray(const PlaneRows& plane, std::size_t channels) {
    const std::size_t width = plane.rowBytes / channels;
    py::array_t<std::uint8_t> array(
        channels == 1 ? std::vector<py::ssize_t>{plane.rows, py::ssize_t(width)}
                      : std::vector<py::ssize_t>{plane.rows, py::ssize_t(width), py::ssize_t(channels)});
    std::uint8_t* out = array.mutable_data();
    for (int row = 0; row < plane.rows; ++row)
        std::memcpy(out + row * plane.rowBytes, plane.Row(row), plane.rowBytes);
    return array;
}

// One open file. Reads go through the one component; the Python side tracks where its read positions are.
class FileHandle {
  public:
    FileHandle(std::string path, bool packets) : path_(std::move(path)), packets_(packets) {
        py::gil_scoped_release unlocked;
        component_ = OpenComponent(path_, packets_);
        extension_ = QueryAs<IKrellOGMFileExtension>(component_.Get());
    }

    void Close() {
        py::gil_scoped_release unlocked;
        if (component_) component_->CloseFile();
        component_.Reset();
        extension_.Reset();
    }

    py::dict Summary() {
        IOGMFile3* c = Open();
        LONG video = 0, audio = 0, text = 0;
        {
            py::gil_scoped_release unlocked;
            c->get_videoTracksCount(&video);
            c->get_audioTracksCount(&audio);
            c->get_dataTracksCount(&text);
        }
        py::dict summary;
        summary["video_tracks"] = video;
        summary["audio_tracks"] = audio;
        summary["text_tracks"] = text;
        return summary;
    }

    // The same object `info --json` prints, as text.
    std::string InfoJson() {
        IOGMFile3* c = Open();
        py::gil_scoped_release unlocked;
        return InfoJsonVersion2(ReadFileReport(c, path_));
    }

    // The next frame: (time ms, duration ms, key, data) with data an RGB array, a (y, u, v) tuple, None
    // (format "none") or the packet's bytes; None at the end of the video.
    py::object ReadVideo(const std::string& format) {
        IOGMFile3* c = Open();
        ComPtr<IUnknown> delivered;
        {
            py::gil_scoped_release unlocked;
            Check(c->ReadVideo(delivered.ReleaseAndGetAddressOf()), path_ + ": ReadVideo");
        }
        if (!delivered) return py::none();
        ComPtr<IKrellMediaData> frame = delivered.As<IKrellMediaData>();
        if (!frame) throw ToolError(path_ + ": a frame is not a media object");
        double time = 0.0, duration = 0.0;
        frame->get_TimeStamp(&time);
        frame->get_Duration(&duration);
        if (ComPtr<IKrellCompressedVideoFrame> packet = delivered.As<IKrellCompressedVideoFrame>()) {
            VARIANT_BOOL key = VARIANT_FALSE;
            packet->get_IsKeyFrame(&key);
            return py::make_tuple(time, duration, key != VARIANT_FALSE, PacketBytes(frame.Get()));
        }
        ComPtr<IKrellUncompressedVideoFrame> picture = delivered.As<IKrellUncompressedVideoFrame>();
        std::optional<FramePicture> rows = picture ? ReadFramePicture(picture.Get()) : std::nullopt;
        if (!rows) throw ToolError(path_ + ": a picture cannot be read");
        return py::make_tuple(time, duration, true, PictureData(*rows, format));
    }

    void Seek(double ms) {
        IOGMFile3* c = Open();
        py::gil_scoped_release unlocked;
        Check(c->Seek(ms), path_ + ": Seek");
    }

    void SkipAudio(double ms) {
        IOGMFile3* c = Open();
        py::gil_scoped_release unlocked;
        Check(c->SkipAudio(ms), path_ + ": SkipAudio");
    }

    void SelectAudio(LONG track) {
        IOGMFile3* c = Open();
        py::gil_scoped_release unlocked;
        Check(c->put_audioTrackNumber(track), path_ + ": audioTrackNumber");
    }

    // Up to `count` sample frames of the selected track: (time ms, int16 array (frames, channels), rate);
    // None at the end of the track.
    py::object ReadAudioSamples(LONG count) {
        IOGMFile3* c = Open();
        ComPtr<IUnknown> delivered;
        {
            py::gil_scoped_release unlocked;
            Check(c->ReadAudioSamples(count, delivered.ReleaseAndGetAddressOf()),
                  path_ + ": ReadAudioSamples");
        }
        if (!delivered) return py::none();
        ComPtr<IKrellMediaData> buffer = delivered.As<IKrellMediaData>();
        AudioBufferView view;
        if (!buffer || !ViewAudioBuffer(buffer.Get(), &view) || view.bitsPerSample != 16 ||
            view.channels <= 0)
            throw ToolError(path_ + ": an audio buffer cannot be read");
        double time = 0.0;
        buffer->get_TimeStamp(&time);
        const std::size_t frameBytes = std::size_t(view.channels) * 2;
        const py::ssize_t frames = py::ssize_t(view.sampleBytes / frameBytes);
        py::array_t<std::int16_t> samples({frames, py::ssize_t(view.channels)});
        std::memcpy(samples.mutable_data(), view.samples, std::size_t(frames) * frameBytes);
        return py::make_tuple(time, samples, view.sampleRate);
    }

    // The cues of text track `track`: (start ms, duration ms, text).
    py::list Cues(LONG track) {
        Open();
        if (!extension_) throw ToolError(path_ + ": the component gives no cues");
        std::vector<std::tuple<double, double, std::string>> cues;
        {
            py::gil_scoped_release unlocked;
            LONG count = 0;
            Check(extension_->GetTextCueCount(track, &count), path_ + ": GetTextCueCount");
            for (LONG i = 0; i < count; ++i) {
                double start = 0.0, duration = 0.0;
                BStr text;
                Check(extension_->GetTextCue(track, i, &start, &duration, text.ReleaseAndGetAddressOf()),
                      path_ + ": GetTextCue");
                cues.emplace_back(start, duration, text.Utf8());
            }
        }
        py::list list;
        for (auto& [start, duration, text] : cues) list.append(py::make_tuple(start, duration, text));
        return list;
    }

  private:
    IOGMFile3* Open() const {
        if (!component_) throw py::value_error("the file is closed");
        return component_.Get();
    }

    static py::bytes PacketBytes(IKrellMediaData* packet) {
        BYTE* bytes = nullptr;
        LONG size = 0, dataSize = 0;
        if (FAILED(packet->get_Buffer(&bytes)) || FAILED(packet->get_BufferSize(&size)) ||
            FAILED(packet->get_DataSize(&dataSize)) || size < 0 || (size > 0 && !bytes))
            throw ToolError("a packet cannot be read");
        const LONG used = dataSize >= 0 && dataSize <= size ? dataSize : size;
        return py::bytes(reinterpret_cast<const char*>(bytes), std::size_t(used));
    }

    py::object PictureData(const FramePicture& picture, const std::string& format) {
        const ULONG code = picture.color & kColorMask;
        if (format == "none") return py::none();  // a picture read past on the way to another
        if (format == "i420") {
            if (code != kColorYuv420)
                throw py::value_error(path_ +
                                      ": the pictures are RGB; I420 planes come from 4:2:0 video only");
            return py::make_tuple(PlaneArray(picture.planes[0], 1), PlaneArray(picture.planes[1], 1),
                                  PlaneArray(picture.planes[2], 1));
        }
        if (format != "rgb") throw py::value_error("format is \"rgb\" or \"i420\", not \"" + format + "\"");
        RgbImage image;
        {
            py::gil_scoped_release unlocked;
            image = ConvertToRgb(picture, picture.width, picture.height);
        }
        py::array_t<std::uint8_t> array(
            {py::ssize_t(image.height), py::ssize_t(image.width), py::ssize_t(3)});
        std::memcpy(array.mutable_data(), image.pixels.data(), image.pixels.size());
        return array;
    }

    std::string path_;
    bool packets_;
    ComPtr<IOGMFile3> component_;
    ComPtr<IKrellOGMFileExtension> extension_;
};

// Every frame's start, duration and key mark, from one component of its own. Stored packets are read without
// decoding where each packet is one frame; `decode` reads the pictures instead (uncompressed video, whose
// packets may hold several frames).
py::tuple ScanFrames(const std::string& path, bool decode) {
    std::vector<double> times, durations;
    std::vector<std::uint8_t> keys;
    {
        py::gil_scoped_release unlocked;
        ComPtr<IOGMFile3> component = OpenComponent(path, !decode);
        for (;;) {
            ComPtr<IUnknown> delivered;
            Check(component->ReadVideo(delivered.ReleaseAndGetAddressOf()), path + ": ReadVideo");
            if (!delivered) break;
            ComPtr<IKrellMediaData> frame = delivered.As<IKrellMediaData>();
            if (!frame) throw ToolError(path + ": a frame is not a media object");
            double time = 0.0, duration = 0.0;
            frame->get_TimeStamp(&time);
            frame->get_Duration(&duration);
            VARIANT_BOOL key = VARIANT_TRUE;
            if (ComPtr<IKrellCompressedVideoFrame> packet = delivered.As<IKrellCompressedVideoFrame>())
                packet->get_IsKeyFrame(&key);
            times.push_back(time);
            durations.push_back(duration);
            keys.push_back(key != VARIANT_FALSE);
        }
        component->CloseFile();
    }
    py::array_t<double> t(py::ssize_t(times.size())), d(py::ssize_t(durations.size()));
    py::array_t<bool> k(py::ssize_t(keys.size()));
    std::copy(times.begin(), times.end(), t.mutable_data());
    std::copy(durations.begin(), durations.end(), d.mutable_data());
    std::copy(keys.begin(), keys.end(), k.mutable_data());
    return py::make_tuple(t, d, k);
}

void RemuxFile(const std::string& in, const std::string& out, bool video, LONG audioTrack) {
    py::gil_scoped_release unlocked;
    Remux(Host(), in, out, {video, audioTrack});
}

int ContactSheet(const std::string& path, const std::string& sheetPath, int count, int width) {
    if (count < 1 || count > 400 || width < 16 || width > 4096)
        throw py::value_error("a sheet has 1 to 400 pictures 16 to 4096 pixels wide");
    py::gil_scoped_release unlocked;
    // A worker's sheets draw no progress bar on whatever terminal it shares.
    return WriteContactSheetFile(Host(), path, sheetPath, {count, width, false, false});
}

}  // namespace

PYBIND11_MODULE(_ogmfile, m) {
    m.doc() = "The component behind the ogmfile package.";
    py::register_exception_translator([](std::exception_ptr thrown) {
        py::object error;
        try {
            std::rethrow_exception(thrown);
        } catch (const ComponentFailure& f) {
            error = py::module_::import("ogmfile._errors")
                        .attr("Error")(f.context,
                                       f.hr ? py::object(py::int_(static_cast<std::uint32_t>(*f.hr)))
                                            : py::object(py::none()),
                                       f.message, f.reason);
        } catch (const ToolError& e) {
            error = py::module_::import("ogmfile._errors").attr("Error")("", py::none(), e.what(), "");
        }
        PyErr_SetObject(error.get_type().ptr(), error.ptr());
    });
    py::class_<FileHandle>(m, "FileHandle")
        .def(py::init<std::string, bool>(), py::arg("path"), py::arg("packets") = false)
        .def("close", &FileHandle::Close)
        .def("summary", &FileHandle::Summary)
        .def("info_json", &FileHandle::InfoJson)
        .def("read_video", &FileHandle::ReadVideo, py::arg("format") = "rgb")
        .def("seek", &FileHandle::Seek)
        .def("skip_audio", &FileHandle::SkipAudio)
        .def("select_audio", &FileHandle::SelectAudio)
        .def("read_audio_samples", &FileHandle::ReadAudioSamples)
        .def("cues", &FileHandle::Cues);
    m.def("scan_frames", &ScanFrames, py::arg("path"), py::arg("decode"));
    m.def("contact_sheet", &ContactSheet, py::arg("path"), py::arg("sheet"), py::arg("count"),
          py::arg("width"));
    m.def("remux", &RemuxFile, py::arg("source"), py::arg("target"), py::arg("video"),
          py::arg("audio_track"));
}
