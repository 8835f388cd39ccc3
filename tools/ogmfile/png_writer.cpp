#include "tools/ogmfile/png_writer.h"

#include <png.h>

#include <exception>
#include <vector>

#include "tools/ogmfile/output_file.h"
#include "tools/ogmfile/tool_error.h"

namespace {

// Where libpng's bytes go, and the message of a failed write, kept for the exception thrown afterwards.
struct PngSink {
    OutputFile* file;
    std::string error;
};

// libpng reports errors by longjmp; the message is kept for the exception thrown afterwards.
void OnPngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    if (sink && sink->error.empty()) sink->error = message ? message : "libpng error";
    png_longjmp(png, 1);
}

// No exception may cross libpng's frames: a failed write becomes a libpng error.
void OnPngWrite(png_structp png, png_bytep data, png_size_t size) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    try {
        sink->file->Write(data, size);
    } catch (const std::exception& error) {
        sink->error = error.what();
        png_error(png, "write failed");
    }
}

void OnPngFlush(png_structp) {}

void OnPngWarning(png_structp, png_const_charp) {}

// The libpng calls, kept apart from objects with destructors, which a longjmp would skip. False on failure,
// with libpng's message in `error`.
bool EncodeRows(PngSink* sink, png_uint_32 width, png_uint_32 height, png_bytepp rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        sink->error = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, sink, OnPngWrite, OnPngFlush);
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
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(image.Row(y));
    OutputFile file(path, path);
    PngSink sink{&file, {}};
    if (!EncodeRows(&sink, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
                    rows.data())) {
        // A failed write has its message from OutputFile, which names the file already.
        if (sink.error.rfind(path + ": ", 0) == 0) throw ToolError(sink.error);
        throw ToolError(path + ": " + sink.error);
    }
    file.Commit();
}
