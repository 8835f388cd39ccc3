/*
 * Wraps a libavutil MD5 context that the object owns from construction to destruction. Update may
 * be called any number of times, and Finish turns the sum into text and resets the context for the
 * next digest.
 */
#include "tools/ogmfile/md5_digest.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <new>

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

Md5Digest::Md5Digest() : context_(av_md5_alloc()) {
    if (!context_) throw std::bad_alloc();
    av_md5_init(context_);
}

Md5Digest::~Md5Digest() {
    av_free(context_);
}

void Md5Digest::Update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // av_md5_update takes the length as an int in some FFmpeg versions: feed large blocks in parts.
    while (size > 0) {
        const std::size_t part = size > static_cast<std::size_t>(INT_MAX / 2) ? INT_MAX / 2 : size;
        av_md5_update(context_, bytes, static_cast<int>(part));
        bytes += part;
        size -= part;
    }
}

std::string Md5Digest::Finish() {
    std::uint8_t digest[16];
    av_md5_final(context_, digest);
    av_md5_init(context_);
    char text[33];
    // Each call writes two digits and a zero that the next call overwrites; the last zero lands in
    // text[32].
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}
