#include "ogm_writer/ogm_output_stream.h"

#include <new>
#include <vector>

#include "media_objects/media_format.h"
#include "ogm_writer/available_formats.h"
#include "ogm_writer/bit_stream_handler_theora.h"
#include "ogm_writer/bit_stream_handler_vorbis.h"
#include "ogm_writer/page_output.h"
#include "ogm_writer/serial_number.h"

namespace {

// A record seen as a libogg page; valid while the record is.
ogg_page View(PageRecord& record) {
    return ogg_page{record.header.get(), record.headerLength, record.body.get(), record.bodyLength};
}

}  // namespace

// One Ogg stream of the file: its codec handler and libogg stream state.
class OutputStream {
  public:
    OutputStream(std::unique_ptr<BitStreamHandlerBase> handler, std::uint32_t serial)
        : handler(std::move(handler)), serial(serial) {
        ogg_stream_init(&state, static_cast<int>(serial));
    }
    ~OutputStream() { ogg_stream_clear(&state); }
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // The time a page is queued at. A page on which no packet ends has no granule position of its own; it
    // takes the time of the stream's previous page so it cannot overtake that page in the queue.
    double PageTime(const ogg_page& page) {
        std::int64_t granule = ogg_page_granulepos(&page);
        if (granule != -1) lastPageTime = handler->GranuleToTime(granule);
        return lastPageTime;
    }

    std::unique_ptr<BitStreamHandlerBase> handler;
    ogg_stream_state state;
    std::uint32_t serial;
    // Whether a data packet went into the stream state.
    bool hasData = false;
    // Whether the first data packet has been put on a page of its own (Vorbis streams).
    bool firstDataPageEnded = false;
    double lastPageTime = 0.0;
    bool ended = false;
};

class StreamGroup {
  public:
    explicit StreamGroup(std::unique_ptr<AvailableMediaFormats> formats) : formats(std::move(formats)) {}

    OutputStream* Current() const { return current < streams.size() ? streams[current].get() : nullptr; }

    std::unique_ptr<AvailableMediaFormats> formats;
    std::vector<std::unique_ptr<OutputStream>> streams;
    // The stream packets go to: always the first one added.
    std::size_t current = 0;
};

OGMOutputStream::OGMOutputStream() {
    groups_[kVideoGroup] = std::make_unique<StreamGroup>(std::make_unique<AvailableOggVideoFormats>());
    groups_[kAudioGroup] = std::make_unique<StreamGroup>(std::make_unique<AvailableOggAudioFormats>());
    groups_[kDataGroup] = std::make_unique<StreamGroup>(std::make_unique<AvailableOggDataFormats>());
}

OGMOutputStream::~OGMOutputStream() {
    // The page writer would write its queue on destruction; ending the streams first keeps their last pages.
    Close();
}

StreamGroup* OGMOutputStream::Group(int group) const {
    if (group < 0 || group >= static_cast<int>(groups_.size())) return nullptr;
    return groups_[static_cast<std::size_t>(group)].get();
}

bool OGMOutputStream::AddStream(int group, IUnknown* format) {
    StreamGroup* g = Group(group);
    if (!g || !format) return false;
    try {
        std::unique_ptr<BitStreamHandlerBase> handler;
        if (group == kVideoGroup) {
            // The stream is timed at the frame rate of its own identification header.
            if (!QueryAs<IKrellVideoFormat>(format)) return false;
            handler = std::make_unique<BitStreamHandlerTheora>();
        } else if (group == kAudioGroup) {
            auto audio = QueryAs<IKrellAudioFormat>(format);
            if (!audio) return false;
            LONG rate = 0;
            if (FAILED(audio->get_SampleRate(&rate))) rate = 0;
            auto vorbis = std::make_unique<BitStreamHandlerVorbis>();
            vorbis->SetSampleRate(rate);
            handler = std::move(vorbis);
        } else {
            return false;
        }
        std::vector<std::uint32_t> used;
        for (const auto& each : groups_)
            for (const auto& stream : each->streams) used.push_back(stream->serial);
        auto stream = std::make_unique<OutputStream>(std::move(handler), NewSerialNumber(used));
        g->streams.push_back(std::move(stream));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool OGMOutputStream::SetCodecPrivate(int group, const BYTE* bytes, std::size_t length) {
    StreamGroup* g = Group(group);
    OutputStream* stream = g ? g->Current() : nullptr;
    if (!stream || !stream->handler) return false;
    return stream->handler->SetCodecPrivate(bytes, length);
}

bool OGMOutputStream::HasStream(int group) const {
    StreamGroup* g = Group(group);
    return g && g->Current();
}

bool OGMOutputStream::Open(LPCOLESTR path) {
    return pageWriter_.Open(path);
}

bool OGMOutputStream::HasFile() const {
    return pageWriter_.HasFile();
}

bool OGMOutputStream::WriteHeaders() {
    bool ok = true;
    try {
        // Every stream's first page comes first (Ogg requires all beginning-of-stream pages up front), each
        // holding only the stream's first header packet.
        for (const auto& g : groups_) {
            for (const auto& stream : g->streams) {
                while (auto packet = stream->handler->NextHeaderPacket()) {
                    ogg_stream_packetin(&stream->state, packet->get());
                    if (!(*packet)->b_o_s) continue;
                    ogg_page page;
                    if (!TakeCompletedPage(stream->state, page) || !pageWriter_.WritePage(page)) {
                        ok = false;
                        break;
                    }
                }
            }
        }
        // Then the rest of each stream's headers, ending on a page boundary so data starts on a page of its
        // own. The last of them is held back: a stream that ends without data ends on it, with the
        // end-of-stream mark, and nothing already written has to be changed (the output may be a pipe).
        for (const auto& g : groups_) {
            for (const auto& stream : g->streams) {
                std::unique_ptr<PageRecord> previous;
                ogg_page page;
                while (FlushPage(stream->state, page)) {
                    if (previous) pageWriter_.WritePage(View(*previous));
                    previous = PageRecord::Copy(page, 0.0);
                    if (!previous || !previous->Complete()) {
                        ok = false;
                        break;
                    }
                }
                if (previous && previous->Complete() && !pageWriter_.HoldPage(View(*previous))) ok = false;
            }
        }
    } catch (...) {
        return false;
    }
    return ok;
}

bool OGMOutputStream::WritePacket(int group, IKrellMediaData* media) {
    StreamGroup* g = Group(group);
    OutputStream* stream = g ? g->Current() : nullptr;
    // A stream that has been ended takes no more packets: they would follow its end-of-stream page.
    if (!stream || !stream->handler || !media || stream->ended) return false;
    try {
        // The packet points at the unit's buffer; libogg copies it into the stream state.
        auto packet = stream->handler->MakeDataPacket(media);
        if (!packet) return true;
        // Completed pages leave when the next packet of their stream arrives, just before it enters the
        // stream state, so the last packet's pages are still there when Close marks the end of the stream on
        // them. All of them leave then: pages kept back longer would reach the queue late and out of order.
        ogg_page page;
        while (TakeCompletedPage(stream->state, page)) pageWriter_.QueuePage(page, stream->PageTime(page));
        // A Vorbis stream short enough for one data page would have its granule trim both the start (as the
        // first page) and the end (as the last page), and readers differ on which it is: ffmpeg cuts the
        // start. Its first packet, which gives no samples, goes on a page of its own, so that the last page
        // is never the first.
        if (group == kAudioGroup && stream->hasData && !stream->firstDataPageEnded) {
            while (FlushPage(stream->state, page)) pageWriter_.QueuePage(page, stream->PageTime(page));
            stream->firstDataPageEnded = true;
        }
        stream->hasData = true;
        return ogg_stream_packetin(&stream->state, packet->get()) == 0;
    } catch (...) {
        return false;
    }
}

bool OGMOutputStream::Close() {
    bool ok = true;
    try {
        for (const auto& g : groups_) {
            for (const auto& stream : g->streams) {
                if (stream->ended) continue;
                stream->ended = true;
                if (!stream->hasData) {
                    // No data packet to carry the mark: the stream's last header page takes it (see
                    // OggFileWriter::MarkEndOfStream).
                    if (stream->state.pageno > 0 && pageWriter_.HasFile() &&
                        !pageWriter_.MarkEndOfStream(stream->serial))
                        ok = false;
                    continue;
                }
                // libogg takes the end-of-stream mark with a packet, and the last one is in already: the mark
                // goes on the stream state, where ogg_stream_packetin would have put it, and the flush sets
                // it on the page that ends the last packet, whatever that packet holds.
                stream->state.e_o_s = 1;
                // Everything the stream still holds enters the queue before any of it leaves, so the last
                // pages of all streams are written in time order too.
                ogg_page page;
                while (FlushPage(stream->state, page))
                    pageWriter_.QueuePageUnbounded(page, stream->PageTime(page));
            }
        }
    } catch (...) {
        ok = false;
    }
    return pageWriter_.Close() && ok;
}

bool OGMOutputStream::CanFinish() const {
    return pageWriter_.CanFinish();
}

void OGMOutputStream::Abandon() {
    for (const auto& g : groups_)
        for (const auto& stream : g->streams) stream->ended = true;
    pageWriter_.Abandon();
}

void OGMOutputStream::ClearStreams() {
    for (const auto& g : groups_) g->streams.clear();
}

LONG OGMOutputStream::GetFormatCount(int group) const {
    StreamGroup* g = Group(group);
    return g && g->formats ? g->formats->GetFormatCount() : 0;
}

ComPtr<IUnknown> OGMOutputStream::GetAvailableFormat(int group, LONG index) const {
    StreamGroup* g = Group(group);
    return g && g->formats ? g->formats->CreateFormat(index) : nullptr;
}
