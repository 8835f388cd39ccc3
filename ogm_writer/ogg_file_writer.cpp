#include "ogm_writer/ogg_file_writer.h"

#include <cstring>
#include <new>

#include "ogm_writer/file_writer.h"
#include "platform/bstr.h"

namespace {

std::unique_ptr<unsigned char[]> CopyBytes(const unsigned char* data, long length) {
    if (!data || length <= 0) return nullptr;
    std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[static_cast<std::size_t>(length)]);
    if (copy) std::memcpy(copy.get(), data, static_cast<std::size_t>(length));
    return copy;
}

}  // namespace

OggFileWriter::OggFileWriter() = default;

OggFileWriter::~OggFileWriter() {
    Close();
}

bool OggFileWriter::Open(LPCOLESTR path) {
    file_.reset();
    writeFailed_ = false;
    if (!path) return false;
    try {
        file_ = std::make_unique<NFileWriter::CBufferedFileWriter>(FileNameFromOleString(path), kBufferSize);
    } catch (...) {
        file_.reset();
    }
    return file_ != nullptr;
}

bool OggFileWriter::WritePage(const ogg_page& page) {
    return WriteParts(page.header, page.header_len, page.body, page.body_len);
}

bool OggFileWriter::WriteParts(const unsigned char* header, long headerLength, const unsigned char* body,
                               long bodyLength) {
    if (!file_) return false;
    if (!header || headerLength <= 0 || !body || bodyLength <= 0) {
        writeFailed_ = true;
        return false;
    }
    try {
        file_->Write(header, headerLength);
        file_->Write(body, bodyLength);
        return true;
    } catch (...) {
        writeFailed_ = true;
        return false;
    }
}

bool OggFileWriter::Position(std::uint64_t* position) const {
    if (!file_) return false;
    try {
        file_->GetPosition(position);
        return true;
    } catch (...) {
        return false;
    }
}

bool OggFileWriter::Rewrite(std::uint64_t position, const unsigned char* data, long length) {
    if (!file_ || !data || length <= 0) return false;
    try {
        file_->SetPosition(static_cast<std::int64_t>(position), NFileWriter::Origin::Begin);
        file_->Write(data, length);
        file_->SetPosition(0, NFileWriter::Origin::End);
        return true;
    } catch (...) {
        writeFailed_ = true;
        return false;
    }
}

bool OggFileWriter::Insert(const ogg_page& page, double time) {
    auto record = std::unique_ptr<PageRecord>(new (std::nothrow) PageRecord);
    if (!record) {
        writeFailed_ = true;
        return false;
    }
    record->header = CopyBytes(page.header, page.header_len);
    record->headerLength = page.header_len;
    record->body = CopyBytes(page.body, page.body_len);
    record->bodyLength = page.body_len;
    record->time = time;
    // Walk from the tail: new pages are usually the latest. Equal times keep their order of arrival.
    auto it = queue_.end();
    while (it != queue_.begin()) {
        auto prev = std::prev(it);
        if ((*prev)->time <= time) break;
        it = prev;
    }
    queue_.insert(it, std::move(record));
    return true;
}

bool OggFileWriter::QueuePage(const ogg_page& page, double time) {
    bool ok = Insert(page, time);
    while (queue_.size() > kQueueLimit) WriteOldestPage();
    return ok;
}

bool OggFileWriter::QueuePageUnbounded(const ogg_page& page, double time) {
    return Insert(page, time);
}

void OggFileWriter::WriteOldestPage() {
    if (queue_.empty()) return;
    std::unique_ptr<PageRecord> head = std::move(queue_.front());
    queue_.pop_front();
    WriteParts(head->header.get(), head->headerLength, head->body.get(), head->bodyLength);
}

bool OggFileWriter::Close() {
    while (!queue_.empty()) WriteOldestPage();
    if (!file_) return true;
    try {
        file_->Flush();
    } catch (...) {
        return false;
    }
    file_.reset();
    bool ok = !writeFailed_;
    writeFailed_ = false;
    return ok;
}
