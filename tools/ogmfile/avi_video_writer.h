// An AVI file of one video stream, written by libavformat's AVI muxer from stored packets (one per frame
// slot), so that OGM video leaves the Ogg container as the AVI it was made from would hold it. The bytes go
// through an OutputFile: a regular file takes its name only at Finish, and the muxer's header and index
// are written over their places in it; a pipe gets an AVI without an index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/com_types.h"

class OutputFile;
struct AVFormatContext;
struct AVIOContext;

struct AviVideoStream {
    DWORD fourcc = 0;  // kept as stored, also when no decoder knows it
    LONG width = 0, height = 0;
    int rateNumerator = 25, rateDenominator = 1;  // frames per second
};

class AviVideoWriter {
  public:
    // Opens `path` (`name` in messages) and writes the AVI header; throws ToolError.
    AviVideoWriter(const std::string& path, const std::string& name, const AviVideoStream& stream);
    ~AviVideoWriter();
    AviVideoWriter(const AviVideoWriter&) = delete;
    AviVideoWriter& operator=(const AviVideoWriter&) = delete;

    // The packet of frame slot `slot` (slots rise; the muxer fills skipped ones with empty chunks, which
    // players show as a repeat of the frame before).
    void Write(const std::uint8_t* data, std::size_t size, bool key, std::int64_t slot);
    // Writes the index and the final header and gives the file its name.
    void Finish();

  private:
    // libavformat's write callback takes the bytes as non-const in this version.
    static int WriteBytes(void* opaque, std::uint8_t* data, int size);
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);
    void Check(int result, const char* what) const;

    std::string name_;
    std::unique_ptr<OutputFile> file_;
    std::uint64_t position_ = 0, size_ = 0;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    bool headerWritten_ = false;
    std::int64_t lastSlot_ = -1;
};
