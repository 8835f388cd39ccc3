/*
 * Moves each page through a chain of owned copies until the file writer has accepted its bytes.
 * Data pages enter queue_ and header pages that may still change enter held_; both leave through
 * WriteRecord, and whatever the file writer refuses moves on to waiting_. accepted_ grows only
 * with accepted bytes, so together with the waiting sizes it gives the file offset at which a
 * released header page lands, which lets Close overwrite that page in place. Failures inside the
 * file writer arrive as exceptions and become return values plus systemError_, while pageLost_
 * records a gap that no retry can fill.
 */
#include "ogm_writer/ogg_file_writer.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "ogg_codecs/ogg_page.h"
#include "ogg_codecs/ogg_page_builder.h"
#include "ogg_codecs/page_checksum.h"
#include "ogm_writer/file_writer.h"
#include "platform/bstr.h"

namespace {

// Returns null both for empty input and for a failed allocation, so a caller needs the length to
// tell the two apart.
std::unique_ptr<unsigned char[]> CopyBytes(const unsigned char* data, long length) {
    if (!data || length <= 0) return nullptr;
    std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[static_cast<std::size_t>(length)]);
    if (copy) std::memcpy(copy.get(), data, static_cast<std::size_t>(length));
    return copy;
}

// The serial number of a held page; none for a record without a page header.
std::optional<std::uint32_t> SerialOf(const PageRecord& record) {
    if (!record.header || record.headerLength <= 0) return std::nullopt;
    return SerialAtOggPageStart({record.header.get(), static_cast<std::size_t>(record.headerLength)});
}

}  // namespace

std::unique_ptr<PageRecord> PageRecord::Copy(const ogg_page& page, double time) {
    auto record = std::unique_ptr<PageRecord>(new (std::nothrow) PageRecord);
    if (!record) return nullptr;
    record->header = CopyBytes(page.header, page.header_len);
    record->headerLength = page.header_len;
    record->body = CopyBytes(page.body, page.body_len);
    // The length is kept even when the body copy failed: a null body with a length above 0 is how
    // Complete recognises the failure. A negative length becomes 0 and counts as no body.
    record->bodyLength = page.body_len > 0 ? page.body_len : 0;
    record->time = time;
    return record;
}

OggFileWriter::OggFileWriter() = default;

OggFileWriter::~OggFileWriter() {
    if (!Close()) Abandon();
}

bool OggFileWriter::Open(LPCOLESTR path) {
    if (!Close()) Abandon();
    // Cleared only after the previous file has been closed, so an error from that file is not
    // reported for the new one.
    systemError_ = 0;
    if (!path) return false;
    try {
        file_ = std::make_unique<NFileWriter::CBufferedFileWriter>(
            FileNameFromOleString(path), kBufferSize, NFileWriter::Placement::kReplaceWhenComplete);
    } catch (...) {
        NoteFailure();
        file_.reset();
    }
    return file_ != nullptr;
}

void OggFileWriter::NoteFailure() noexcept {
    try {
        // Rethrows the exception being handled so that its type can be sorted out here once for
        // every caller; outside a catch block this would end the program.
        throw;
    } catch (const NFileWriter::CFileWriterError& error) {
        // A writer error without a system code leaves the earlier value in place.
        if (error.SystemError() != 0) systemError_ = error.SystemError();
    } catch (const std::bad_alloc&) {
        systemError_ = ENOMEM;
    } catch (...) {
    }
}

bool OggFileWriter::WritePage(const ogg_page& page) {
    if (!file_ || !page.header || page.header_len <= 0 || page.body_len < 0 ||
        (page.body_len > 0 && !page.body))
        return false;
    if (TryWrite(page.header, page.header_len, page.body, page.body_len)) return true;
    // The caller's page is only borrowed, so a copy has to wait. Although the result is false, the
    // page is already in line, and submitting it again would write it twice.
    Wait(PageRecord::Copy(page, 0.0));
    return false;
}

bool OggFileWriter::WriteRecord(std::unique_ptr<PageRecord> record) {
    if (!file_) return false;
    if (!record || !record->Complete()) {
        pageLost_ = true;
        return false;
    }
    if (TryWrite(record->header.get(), record->headerLength, record->body.get(), record->bodyLength))
        return true;
    Wait(std::move(record));
    return false;
}

bool OggFileWriter::TryWrite(const unsigned char* header, long headerLength, const unsigned char* body,
                             long bodyLength) {
    // Pages leave in file order: nothing overtakes a page that waits. While pages wait, the disk is tried
    // again only once another buffer's worth has gathered (and at Close), not for every page.
    if (!waiting_.empty() && waitingBytes_ - waitingBytesTried_ < kBufferSize) return false;
    if (!WriteWaitingPages()) return false;
    try {
        file_->WriteRecord(header, headerLength, body, bodyLength);
        // Counted only after the call returns without throwing, because the offsets of released
        // header pages are computed from this sum.
        accepted_ += static_cast<std::uint64_t>(headerLength + bodyLength);
        return true;
    } catch (...) {
        NoteFailure();
        return false;
    }
}

void OggFileWriter::Wait(std::unique_ptr<PageRecord> record) {
    // Keeping pages for a file that can no longer be finished would only hold memory.
    if (!record || !record->Complete() || !file_->CanFinish()) {
        pageLost_ = true;
        return;
    }
    // Taken before the record is moved into the deque, after which it can no longer be read here.
    const auto size = static_cast<std::uint64_t>(record->headerLength + record->bodyLength);
    try {
        waiting_.push_back(std::move(record));
    } catch (const std::bad_alloc&) {
        pageLost_ = true;
        return;
    }
    waitingBytes_ += size;
}

bool OggFileWriter::WriteWaitingPages() {
    while (!waiting_.empty()) {
        const PageRecord& page = *waiting_.front();
        try {
            file_->WriteRecord(page.header.get(), page.headerLength, page.body.get(), page.bodyLength);
        } catch (...) {
            NoteFailure();
            // Sets the mark from which TryWrite measures new arrivals. If 3 MiB still wait here,
            // the next attempt from TryWrite comes once 13 MiB wait, that is 3 plus kBufferSize.
            waitingBytesTried_ = waitingBytes_;
            return false;
        }
        // The size is read before pop_front, which destroys the record that page refers to.
        const auto size = static_cast<std::uint64_t>(page.headerLength + page.bodyLength);
        accepted_ += size;
        waitingBytes_ -= size;
        waiting_.pop_front();
    }
    waitingBytesTried_ = 0;
    return true;
}

bool OggFileWriter::HoldPage(const ogg_page& page) {
    auto record = PageRecord::Copy(page, 0.0);
    if (!record || !record->Complete()) return false;
    try {
        held_.push_back(std::move(record));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

namespace {

void SetEndOfStream(PageRecord& page) {
    AddOggPageFlags(page.header.get(), kOggPageEndsStream);
    ogg_page view{page.header.get(), page.headerLength, page.body.get(), page.bodyLength};
    // The checksum covers the header flags, so it has to be computed after the flag is set.
    SetPageChecksum(view);
}

}  // namespace

bool OggFileWriter::MarkEndOfStream(std::uint32_t serial) {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
        // A record without a readable serial compares unequal to every number and is passed over.
        if (SerialOf(**it) != serial) continue;
        SetEndOfStream(**it);
        return true;
    }
    for (auto& written : released_) {
        // An entry moved to marked_ earlier stays in released_ with a null page, hence the null
        // test.
        if (!written.page || SerialOf(*written.page) != serial) continue;
        SetEndOfStream(*written.page);
        try {
            marked_.push_back(std::move(written));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    return false;
}

void OggFileWriter::WriteHeldPages() {
    for (auto& page : held_) {
        // Where the page lands: after everything accepted and everything still waiting.
        std::uint64_t offset = accepted_;
        // With 5000 bytes accepted and pages of 300 and 200 bytes waiting, the held page will
        // start at 5500.
        for (const auto& waiting : waiting_)
            offset += static_cast<std::uint64_t>(waiting->headerLength + waiting->bodyLength);
        // The copy is made first because WriteRecord takes the original, which may be freed as
        // soon as it is written.
        auto copy = PageRecord::Copy(
            ogg_page{page->header.get(), page->headerLength, page->body.get(), page->bodyLength}, 0.0);
        WriteRecord(std::move(page));
        if (copy && copy->Complete()) {
            try {
                released_.push_back({offset, std::move(copy)});
            } catch (const std::bad_alloc&) {
                // Only the end-of-stream mark of a stream without data depends on it.
            }
        }
    }
    held_.clear();
}

bool OggFileWriter::RewriteMarkedPages() {
    if (marked_.empty()) return true;
    if (!file_->CanRewrite()) {
        marked_.clear();
        return true;
    }
    while (!marked_.empty()) {
        const WrittenPage& written = marked_.back();
        try {
            file_->SetPosition(static_cast<std::int64_t>(written.offset), NFileWriter::Origin::Begin);
            // Marking changes a flag and the checksum but no length, so the page exactly covers
            // its earlier bytes and its neighbours stay intact.
            file_->WriteRecord(written.page->header.get(), written.page->headerLength,
                               written.page->body.get(), written.page->bodyLength);
            file_->SetPosition(0, NFileWriter::Origin::End);
        } catch (...) {
            NoteFailure();
            return false;
        }
        // Removed only after the rewrite succeeded, so another Close resumes with the pages still
        // left.
        marked_.pop_back();
    }
    return true;
}

bool OggFileWriter::Insert(const ogg_page& page, double time) {
    auto record = PageRecord::Copy(page, time);
    if (!record) {
        pageLost_ = true;
        return false;
    }
    // Walk from the tail: new pages are usually the latest. Equal times keep their order of arrival.
    auto it = queue_.end();
    // With queued times 10, 20, 20, 40, a new page at 20 stops behind the second 20 and lands
    // before the 40.
    while (it != queue_.begin()) {
        auto prev = std::prev(it);
        if ((*prev)->time <= time) break;
        it = prev;
    }
    queue_.insert(it, std::move(record));
    return true;
}

bool OggFileWriter::QueuePage(const ogg_page& page, double time) {
    // The result tells only whether the page was queued; a failed write of an older page shows up
    // in WaitingPages or CanFinish instead.
    bool ok = Insert(page, time);
    while (queue_.size() > kQueueLimit) WriteOldestPage();
    return ok;
}

bool OggFileWriter::QueuePageUnbounded(const ogg_page& page, double time) {
    return Insert(page, time);
}

void OggFileWriter::WriteOldestPage() {
    if (queue_.empty()) return;
    // Does nothing once held_ is empty, so in practice only the first data page to leave pushes
    // the header pages out.
    WriteHeldPages();
    std::unique_ptr<PageRecord> head = std::move(queue_.front());
    queue_.pop_front();
    WriteRecord(std::move(head));
}

bool OggFileWriter::Close() {
    if (!file_) {
        Forget();
        return true;
    }
    WriteHeldPages();
    while (!queue_.empty()) WriteOldestPage();
    waitingBytesTried_ = 0;
    // The order matters: a marked page may itself still be waiting, so its offset can be
    // overwritten only when all waiting pages are out. A lost page stops here too, before the file
    // can be committed.
    if (!WriteWaitingPages() || pageLost_ || !RewriteMarkedPages()) return false;
    try {
        file_->Commit();
    } catch (...) {
        NoteFailure();
        // file_ stays open and the lists are not cleared, so a later Close can pick up from here.
        return false;
    }
    file_.reset();
    Forget();
    return true;
}

bool OggFileWriter::CanFinish() const {
    return !file_ || (!pageLost_ && file_->CanFinish());
}

// Leaves systemError_ alone, so the reason for a failure can still be read after the file is given
// up.
void OggFileWriter::Forget() {
    queue_.clear();
    held_.clear();
    waiting_.clear();
    released_.clear();
    marked_.clear();
    accepted_ = 0;
    waitingBytes_ = 0;
    waitingBytesTried_ = 0;
    pageLost_ = false;
}

void OggFileWriter::Abandon() {
    Forget();
    if (file_) file_->Abandon();
    file_.reset();
}
