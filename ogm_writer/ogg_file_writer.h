// OggFileWriter: writes Ogg pages to a file through a buffered file writer. Header pages are written at once;
// data pages pass a queue ordered by time (earliest first) that holds at most kQueueLimit pages after each
// insertion, so pages of several streams leave in presentation order.
#pragma once

#include <ogg/ogg.h>

#include <cstdint>
#include <list>
#include <memory>

#include "platform/com_types.h"

namespace NFileWriter {
class CFileWriter;
}

// A queued page: owned copies of the page's header and body (a part whose copy could not be allocated is
// null, and the page is then not written) and its time in milliseconds.
struct PageRecord {
    std::unique_ptr<unsigned char[]> header;
    long headerLength = 0;
    std::unique_ptr<unsigned char[]> body;
    long bodyLength = 0;
    double time = 0.0;
};

class OggFileWriter {
  public:
    static constexpr std::size_t kQueueLimit = 10;
    static constexpr unsigned long long kBufferSize = 0xA00000;  // 10 MiB

    OggFileWriter();
    // Runs Close, so queued pages still reach the file.
    virtual ~OggFileWriter();
    OggFileWriter(const OggFileWriter&) = delete;
    OggFileWriter& operator=(const OggFileWriter&) = delete;

    // Closes the current file writer, if any (its buffered bytes are written out), then creates or truncates
    // the file. True when a file is open afterwards.
    bool Open(LPCOLESTR path);
    bool HasFile() const { return file_ != nullptr; }
    // Writes header and body at once. False without a file, for a page without header or body bytes, or when
    // the file writer fails (the page is then lost and the failure remembered for Close).
    bool WritePage(const ogg_page& page);
    // The offset the next page will be written at.
    bool Position(std::uint64_t* position) const;
    // Overwrites `length` bytes at `position`, an offset of bytes already written, then goes on at the end.
    bool Rewrite(std::uint64_t position, const unsigned char* data, long length);
    // Puts a copy of a data page into the queue at its time, then writes the oldest pages while more than
    // kQueueLimit are queued.
    bool QueuePage(const ogg_page& page, double time);
    // The same without the limit: used while the streams are ended, so that every page still held enters the
    // queue before any of them leaves.
    bool QueuePageUnbounded(const ogg_page& page, double time);
    // Removes the head of the queue and writes it.
    void WriteOldestPage();
    // Writes every queued page, flushes and closes the file. False when the flush failed (the file stays
    // open) or when a page of this file could not be written since Open (reported once). Without a file the
    // queue is discarded and the result is true.
    bool Close();

    std::size_t QueuedPages() const { return queue_.size(); }

  private:
    bool Insert(const ogg_page& page, double time);
    bool WriteParts(const unsigned char* header, long headerLength, const unsigned char* body,
                    long bodyLength);

    std::unique_ptr<NFileWriter::CFileWriter> file_;
    std::list<std::unique_ptr<PageRecord>> queue_;
    bool writeFailed_ = false;
};
