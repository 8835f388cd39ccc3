// OggFileWriter: writes Ogg pages to a file through a buffered file writer. Header pages are written at once;
// data pages pass a queue ordered by time (earliest first) that holds at most kQueueLimit pages after each
// insertion, so pages of several streams leave in presentation order.
//
// Nothing handed in is dropped while the file can still be finished: a page the file writer cannot take
// (a full disk) waits, in file order, and goes out before any later page once the disk takes bytes again, or
// at the next Close. Each page reaches the file whole or not at all. The file is written beside its name and
// takes it only when Close succeeds; Abandon gives it up and leaves whatever had the name as it was.
#pragma once

#include <ogg/ogg.h>

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <vector>

#include "platform/com_types.h"

namespace NFileWriter {
class CFileWriter;
}

// A page held by the writer: owned copies of the page's header and body and its time in milliseconds. A
// record whose copy could not be allocated has a null part and is lost.
struct PageRecord {
    std::unique_ptr<unsigned char[]> header;
    long headerLength = 0;
    std::unique_ptr<unsigned char[]> body;
    long bodyLength = 0;
    double time = 0.0;

    // A copy of `page` (null parts when memory runs out).
    static std::unique_ptr<PageRecord> Copy(const ogg_page& page, double time);
    // Whether both parts are there (a page without body bytes has none to copy).
    bool Complete() const { return header && headerLength > 0 && (body || bodyLength == 0); }
};

class OggFileWriter {
  public:
    static constexpr std::size_t kQueueLimit = 10;
    static constexpr unsigned long long kBufferSize = 0xA00000;  // 10 MiB

    OggFileWriter();
    // Runs Close, so queued pages still reach the file; a file that cannot be closed is abandoned.
    virtual ~OggFileWriter();
    OggFileWriter(const OggFileWriter&) = delete;
    OggFileWriter& operator=(const OggFileWriter&) = delete;

    // Closes the current file, if any (abandoning it when that fails), then creates the file beside `path`.
    // True when a file is open afterwards.
    bool Open(LPCOLESTR path);
    bool HasFile() const { return file_ != nullptr; }
    // Writes header and body at once. A page may have no body bytes (a page of empty packets). False without
    // a file, for a page without a header, or when the page did not reach the file writer yet (it then waits
    // for the next write or Close).
    bool WritePage(const ogg_page& page);
    // Keeps a copy of a stream's last header page back, to be written before the first data page leaves the
    // queue or at Close, so that it can still take the end-of-stream mark. False when no copy can be made.
    bool HoldPage(const ogg_page& page);
    // Sets the end-of-stream mark on the last header page of stream `serial`, a stream that ends without
    // data: on the held page, or, when it has gone out already (another stream's data came first), on the
    // page in the file at Close. An output that cannot seek (a pipe) keeps that page as it is. False when
    // no header page of the stream was held.
    bool MarkEndOfStream(std::uint32_t serial);
    // Puts a copy of a data page into the queue at its time, then writes the oldest pages while more than
    // kQueueLimit are queued.
    bool QueuePage(const ogg_page& page, double time);
    // The same without the limit: used while the streams are ended, so that every page still held enters the
    // queue before any of them leaves.
    bool QueuePageUnbounded(const ogg_page& page, double time);
    // Removes the head of the queue and writes it (the held header pages first).
    void WriteOldestPage();
    // Writes every held, queued and waiting page, flushes, syncs and closes the file, which then takes its
    // name. False when that fails; the file, the waiting pages and the buffer then stay, and Close may be
    // called again if CanFinish. Without a file the queue is discarded and the result is true.
    bool Close();
    // False once the file cannot be completed any more: a page was lost (no memory for its copy) or the
    // output failed for good (see CFileWriter::CanFinish).
    bool CanFinish() const;
    // Drops every page held, queued or waiting and closes the file without finishing it (a file written
    // beside its name is removed).
    void Abandon();

    // The errno value of the last failure the system gave while creating or writing the current file (or the
    // last one, after it was given up); 0 when none did (the failure was not the system's). Open resets it.
    int SystemError() const { return systemError_; }

    std::size_t QueuedPages() const { return queue_.size(); }
    // Pages that did not reach the file writer yet.
    std::size_t WaitingPages() const { return waiting_.size(); }

  private:
    bool Insert(const ogg_page& page, double time);
    // Writes a page whose copy the writer owns; on failure it waits.
    bool WriteRecord(std::unique_ptr<PageRecord> record);
    // Hands the page to the file writer behind every waiting page; false when it could not take them all.
    bool TryWrite(const unsigned char* header, long headerLength, const unsigned char* body, long bodyLength);
    void Wait(std::unique_ptr<PageRecord> record);
    bool WriteWaitingPages();
    void WriteHeldPages();
    bool RewriteMarkedPages();
    // Drops every page and position of the file.
    void Forget();
    // Called inside a catch block: keeps the system's reason of the exception being handled.
    void NoteFailure() noexcept;

    // A header page that has gone out, where it went (an offset of the file), to be marked end-of-stream.
    struct WrittenPage {
        std::uint64_t offset = 0;
        std::unique_ptr<PageRecord> page;
    };

    std::unique_ptr<NFileWriter::CFileWriter> file_;
    std::list<std::unique_ptr<PageRecord>> queue_;
    std::vector<std::unique_ptr<PageRecord>> held_;
    std::deque<std::unique_ptr<PageRecord>> waiting_;
    // Released header pages, and those of them marked end-of-stream that Close writes again.
    std::vector<WrittenPage> released_;
    std::vector<WrittenPage> marked_;
    // Bytes handed to the file writer: the offset of the next page.
    std::uint64_t accepted_ = 0;
    // Bytes of the waiting pages, and how many waited at the last try of the disk.
    std::uint64_t waitingBytes_ = 0;
    std::uint64_t waitingBytesTried_ = 0;
    bool pageLost_ = false;
    int systemError_ = 0;
};
