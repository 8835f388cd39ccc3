/*
 * Parses the header line of a YUV4MPEG2 file in the constructor, then hands out its pictures one
 * by one; it also writes such files through OutputFile. The header fixes the picture size, and
 * ReadFrame takes exactly that many bytes after a FRAME line, so pictures come in file order from
 * where the constructor stopped.
 */
#include "tools/ogmfile/y4m_reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tools/ogmfile/output_file.h"
#include "tools/ogmfile/tool_error.h"

namespace {

constexpr std::size_t kMaxHeaderLine = 4096;
constexpr int kMaxSide = 16384;

// A line up to '\n' (not kept); false at the end of the file or when the line is too long.
bool ReadLine(FILE* file, std::string* line) {
    line->clear();
    for (;;) {
        const int c = std::fgetc(file);
        // Characters read so far stay in line, which lets ReadFrame tell the plain end of the file
        // from a broken-off header.
        if (c == EOF) return false;
        if (c == '\n') return true;
        if (line->size() >= kMaxHeaderLine) return false;
        line->push_back(static_cast<char>(c));
    }
}

// Reads two non-negative numbers joined by a colon, with nothing after them: 30000:1001 passes, 25
// and 25:1x do not. The upper limit keeps both within int.
bool ParseRatio(const std::string& text, int* a, int* b) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) return false;
    char* end = nullptr;
    const long x = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() + colon) return false;
    const long y = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (*end != '\0' || x < 0 || y < 0 || x > 1000000000 || y > 1000000000) return false;
    *a = static_cast<int>(x);
    *b = static_cast<int>(y);
    return true;
}

}  // namespace

Y4mReader::Y4mReader(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "rb")) {
    if (!file_) throw ToolError(path + ": " + std::strerror(errno));
    std::string line;
    if (!ReadLine(file_, &line) || line.rfind("YUV4MPEG2", 0) != 0) {
        // A destructor does not run for a constructor that throws, so the file is closed by hand
        // here and below.
        std::fclose(file_);
        throw ToolError(path + ": not a YUV4MPEG2 file");
    }
    std::istringstream fields(line.substr(9));
    std::string field;
    std::string problem;
    // Extraction splits at white space and gives no empty field, so field[0] exists. Tags not
    // handled below are ignored.
    while (fields >> field) {
        const char tag = field[0];
        const std::string value = field.substr(1);
        if (tag == 'W')
            header_.width = std::atoi(value.c_str());
        else if (tag == 'H')
            header_.height = std::atoi(value.c_str());
        else if (tag == 'F') {
            if (!ParseRatio(value, &header_.rateNumerator, &header_.rateDenominator) ||
                header_.rateNumerator == 0 || header_.rateDenominator == 0)
                problem = "bad frame rate " + value;
        } else if (tag == 'A') {
            if (!ParseRatio(value, &header_.aspectX, &header_.aspectY)) problem = "bad aspect ratio " + value;
        } else if (tag == 'C') {
            if (value != "420" && value != "420jpeg" && value != "420mpeg2" && value != "420paldv")
                problem = "colour space C" + value + " is not supported (only 8-bit 4:2:0)";
        } else if (tag == 'I') {
            if (value != "p" && value != "?") problem = "interlaced pictures are not supported";
        }
    }
    // A missing or non-numeric W or H leaves 0 and is caught here, unless another problem was
    // already found.
    if (problem.empty() &&
        (header_.width <= 0 || header_.height <= 0 || header_.width > kMaxSide || header_.height > kMaxSide))
        problem = "bad picture size";
    if (!problem.empty()) {
        std::fclose(file_);
        throw ToolError(path + ": " + problem);
    }
}

Y4mReader::~Y4mReader() {
    if (file_) std::fclose(file_);
}

std::size_t Y4mReader::FrameBytes() const {
    const auto w = static_cast<std::size_t>(header_.width), h = static_cast<std::size_t>(header_.height);
    // Chroma sides round up for odd sizes: 5x3 takes 15 bytes of Y and 3x2 = 6 each for U and V,
    // 27 in all.
    return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

bool Y4mReader::ReadFrame(std::vector<std::uint8_t>* picture) {
    std::string line;
    if (!ReadLine(file_, &line)) {
        // Only an end right after the previous picture ends the sequence; a partial or overlong
        // line is damage.
        if (line.empty() && std::feof(file_)) return false;
        throw ToolError(path_ + ": damaged frame header");
    }
    // Only the start is compared, so parameters after FRAME are accepted and ignored.
    if (line.rfind("FRAME", 0) != 0) throw ToolError(path_ + ": damaged frame header");
    picture->resize(FrameBytes());
    if (std::fread(picture->data(), 1, picture->size(), file_) != picture->size())
        throw ToolError(path_ + ": the last picture is cut short");
    return true;
}

Y4mWriter::Y4mWriter(const std::string& path, const Y4mHeader& header)
    : file_(std::make_unique<OutputFile>(path, path)) {
    char line[128];
    const int n = std::snprintf(line, sizeof line, "YUV4MPEG2 W%d H%d F%d:%d Ip A%d:%d C420jpeg\n",
                                header.width, header.height, header.rateNumerator, header.rateDenominator,
                                header.aspectX, header.aspectY);
    file_->Write(line, static_cast<std::size_t>(n));
}

Y4mWriter::~Y4mWriter() = default;

void Y4mWriter::WriteFrame(const std::vector<std::uint8_t>& picture) {
    // The picture's size is not stored with it, so it must hold exactly what the header's width
    // and height call for.
    file_->Write("FRAME\n", 6);
    file_->Write(picture.data(), picture.size());
}

void Y4mWriter::Close() {
    file_->Commit();
}
