// Writes YUV4MPEG2 (.y4m) picture sequences of 8-bit 4:2:0 pictures: the example inputs `generate` makes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Y4mHeader {
    int width = 0, height = 0;
    int rateNumerator = 25, rateDenominator = 1;
    int aspectX = 0, aspectY = 0;  // 0:0 when unknown
};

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
