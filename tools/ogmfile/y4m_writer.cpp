/*
 * Writes the header line on construction, then a FRAME line and the raw picture bytes for each
 * WriteFrame, and commits the output in Close.
 */
#include "tools/ogmfile/y4m_writer.h"

#include <cstdio>

#include "tools/ogmfile/output_file.h"

Y4mWriter::Y4mWriter(const std::string& path, const Y4mHeader& header)
    : file_(std::make_unique<OutputFile>(path, path)) {
    // Six numbers of up to 11 characters plus 32 of fixed text make 98, so the line is not cut
    // off.
    char line[128];
    const int n = std::snprintf(line, sizeof line, "YUV4MPEG2 W%d H%d F%d:%d Ip A%d:%d C420jpeg\n",
                                header.width, header.height, header.rateNumerator, header.rateDenominator,
                                header.aspectX, header.aspectY);
    file_->Write(line, static_cast<std::size_t>(n));
}

Y4mWriter::~Y4mWriter() = default;

void Y4mWriter::WriteFrame(const std::vector<std::uint8_t>& picture) {
    file_->Write("FRAME\n", 6);
    file_->Write(picture.data(), picture.size());
}

void Y4mWriter::Close() {
    file_->Commit();
}
