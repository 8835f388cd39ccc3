/*
 * Encodes a picture through libpng and turns a failed open, encode or close into a ToolError.
 * EncodeRows makes the encoding calls behind a setjmp, OnPngError stores the message and jumps
 * back there, and WritePng throws only after the file is closed.
 */
#include "tools/ogmfile/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/ogmfile/tool_error.h"

namespace {

// libpng reports errors by longjmp; the message is kept for the exception thrown afterwards.
void OnPngError(png_structp png, png_const_charp message) {
    // The string that EncodeRows passed when it created the write struct.
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text) *text = message ? message : "libpng error";
    // libpng does not allow an error handler to return.
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// The libpng calls, kept apart from objects with destructors, which a longjmp would skip. False on failure,
// with libpng's message in `error`.
bool EncodeRows(FILE* file, png_uint_32 width, png_uint_32 height, png_bytepp rows, std::string* error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        // Serves both failures: a null png is ignored, and an info that could not be created needs
        // no freeing.
        png_destroy_write_struct(&png, nullptr);
        *error = "out of memory";
        return false;
    }
    // Neither pointer changes after this point, so both still hold their values when a longjmp
    // comes back here.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_rows(png, rows, height);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

void WritePng(const std::string& path, const RgbImage& image) {
    // The row pointers lead into the image's own pixels, which are not copied and are only read by
    // the encoder.
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(image.Row(y));
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw ToolError(path + ": " + std::strerror(errno));
    std::string error;
    const bool ok = EncodeRows(file, static_cast<png_uint_32>(image.width),
                               static_cast<png_uint_32>(image.height), rows.data(), &error);
    // Closing flushes the last buffered bytes, so a full disk may show only here.
    const bool closed = std::fclose(file) == 0;
    if (!ok) throw ToolError(path + ": " + error);
    if (!closed) throw ToolError(path + ": cannot be written");
}
