// WritingSession: a component in writing mode, set up the way a host does it: track counts and the formats
// offered for writing (a Theora video format, a Vorbis-capable audio format) filled in, then CreateVideoFile;
// the units go through WriteVideo and WriteAudio; Close finishes the file with CloseFile.
#pragma once

#include <optional>
#include <string>

#include "tools/ogmfile/component_host.h"
#include "tools/ogmfile/wav_file.h"

struct VideoStreamSettings {
    int width = 0, height = 0;
    double frameRate = 25.0;
    int aspectX = 0, aspectY = 0;  // 0: square pixels
    int quality = 48;              // Theora, 0 to 63
};

struct AudioStreamSettings {
    PcmFormat format;
    int quality = 3;  // Vorbis, 0 to 10
};

class WritingSession {
  public:
    // Throws ToolError with the component's message when the file cannot be created.
    WritingSession(const ComponentHost& host, const std::string& path,
                   const std::optional<VideoStreamSettings>& video,
                   const std::optional<AudioStreamSettings>& audio);
    // Gives the file up when Close was not reached (after an error or an interruption).
    ~WritingSession();
    WritingSession(const WritingSession&) = delete;
    WritingSession& operator=(const WritingSession&) = delete;

    // Throw ToolError with the component's message, or InterruptedError once a signal came.
    void WriteVideo(IUnknown* frame);
    void WriteAudio(IUnknown* audio);
    void Close();

    IOGMFile3* Component() const { return component_.Get(); }

  private:
    std::string path_;
    ComPtr<IOGMFile3> component_;
    bool open_ = false;
};
