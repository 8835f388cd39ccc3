// Reads YUV4MPEG2 (.y4m) picture sequences with 8-bit planar 4:2:0 pictures (the C420, C420jpeg, C420mpeg2
// and C420paldv colour spaces, or none given). Throws ToolError for anything else and for a damaged file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct Y4mHeader {
    int width = 0, height = 0;
    int rateNumerator = 25, rateDenominator = 1;
    int aspectX = 0, aspectY = 0;  // 0:0 when unknown
};

class Y4mReader {
  public:
    explicit Y4mReader(const std::string& path);
    ~Y4mReader();
    Y4mReader(const Y4mReader&) = delete;
    Y4mReader& operator=(const Y4mReader&) = delete;

    const Y4mHeader& Header() const { return header_; }
    // The next picture as one I420 block (Y, then U, then V, unpadded); false at the end of the file.
    bool ReadFrame(std::vector<std::uint8_t>* picture);
    std::size_t FrameBytes() const;

  private:
    std::string path_;
    FILE* file_ = nullptr;
    Y4mHeader header_;
};

// Writes a YUV4MPEG2 sequence of I420 pictures (the example inputs the tool makes).
class OutputFile;

// Writes through OutputFile: the file takes its name only at Close.
class Y4mWriter {
  public:
    Y4mWriter(const std::string& path, const Y4mHeader& header);
    ~Y4mWriter();
    Y4mWriter(const Y4mWriter&) = delete;
    Y4mWriter& operator=(const Y4mWriter&) = delete;

    void WriteFrame(const std::vector<std::uint8_t>& picture);
    void Close();

  private:
    std::unique_ptr<OutputFile> file_;
};
