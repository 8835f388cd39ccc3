/*
 * Mutates and crosses over Ogg files at the level of pages, packets and header fields, with plain
 * byte mutation mixed in. MutateOggStructure draws a kind from the seed, then either runs the byte
 * mutator or splits the input, lets a Mutation change the layout a few times and joins it again.
 * Joining gives the pages new checksums, so the single edits need not care about them. The changes
 * may outgrow the size limit for a while; Emit cuts the result to it at the end. Crossover joins
 * the front of one layout to the tail of another.
 */
#include "fuzz/ogg_structure/ogg_structure_mutator.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>

#include "fuzz/ogg_structure/ogg_pages.h"
#include "ogg_codecs/ogg_page.h"

namespace {

// Holds a reference to the layout, which must outlive it, and one random generator that all
// choices draw from in turn, so adding or reordering a draw changes what a given seed produces.
class Mutation {
  public:
    Mutation(OggFileLayout& layout, std::size_t maxSize, unsigned seed, ByteMutator mutateBytes)
        : layout_(layout), maxSize_(maxSize), random_(seed), mutateBytes_(mutateBytes) {}

    // One change of the layout; false when the chosen kind found nothing to change.
    bool Apply() {
        // Repeated cases are weights: page fields, packet bytes and header fields come up two
        // times in ten, the other kinds once.
        switch (Below(10)) {
            case 0:
            case 1:
                return PageField();
            case 2:
                return Lacing();
            case 3:
            case 4:
                return PacketBytes();
            case 5:
            case 6:
                return HeaderField();
            case 7:
                return MovePages();
            case 8:
                return Junk();
            default:
                return DropPage();
        }
    }

    // Gives 0 to n - 1. For n = 0 it returns 0 without a draw, which is no valid index, so callers
    // test for empty lists first.
    std::size_t Below(std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }
    std::uint64_t Any() { return std::uniform_int_distribution<std::uint64_t>()(random_); }

  private:
    // The pointer leads into layout_.chunks and holds only while no chunk is added, removed or
    // moved. It is null when earlier changes have dropped the last page.
    OggPageRecord* AnyPage() {
        const std::size_t n = layout_.PageCount();
        return n == 0 ? nullptr : &layout_.Page(Below(n));
    }

    // A value for a field of `size` bytes: an edge value most of the time, else any value.
    std::uint64_t FieldValue(std::size_t size, std::uint64_t current) {
        const std::vector<std::uint64_t> edges = EdgeValues(size, current);
        if (Below(4) != 0) return edges[Below(edges.size())];
        const std::uint64_t v = Any();
        return size >= 8 ? v : v & ((1ull << (8 * size)) - 1);
    }

    bool PageField() {
        OggPageRecord* page = AnyPage();
        if (!page) return false;
        switch (Below(5)) {
            case 0:
                page->flags ^= static_cast<std::uint8_t>(1u << Below(3));
                break;
            case 1:
                if (Below(2) == 0) {
                    // Another page's granule, or one of its neighbours (wrapping at the ends).
                    const auto other = static_cast<std::uint64_t>(AnyPage()->granule);
                    // Adds -2 to 2. The sum is unsigned because signed overflow at the ends of the
                    // range would be undefined.
                    page->granule = static_cast<std::int64_t>(other + Below(5) - 2);
                } else {
                    page->granule =
                        static_cast<std::int64_t>(FieldValue(8, static_cast<std::uint64_t>(page->granule)));
                }
                break;
            case 2:
                page->serial = Below(2) == 0 ? AnyPage()->serial
                                             : static_cast<std::uint32_t>(FieldValue(4, page->serial));
                break;
            case 3:
                page->sequence = static_cast<std::uint32_t>(FieldValue(4, page->sequence));
                break;
            default:
                page->version = static_cast<std::uint8_t>(Below(3));
                break;
        }
        return true;
    }

    // Moves packet boundaries: a lacing value changed, added or taken away; the body follows the lacing.
    bool Lacing() {
        OggPageRecord* page = AnyPage();
        if (!page) return false;
        OggBytes& lacing = page->lacing;
        // One past the last value is a valid place to insert but not to erase or change, so those
        // two cases give up there; with empty lacing only the insert can succeed.
        const std::size_t at = Below(lacing.size() + 1);
        switch (Below(3)) {
            case 0:
                if (lacing.size() >= 255) return false;
                lacing.insert(lacing.begin() + static_cast<std::ptrdiff_t>(at),
                              static_cast<std::uint8_t>(Any()));
                break;
            case 1:
                if (at >= lacing.size()) return false;
                lacing.erase(lacing.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            default: {
                if (at >= lacing.size()) return false;
                static constexpr std::uint8_t kLaces[] = {0, 1, 254, 255};
                lacing[at] = Below(2) == 0 ? kLaces[Below(4)] : static_cast<std::uint8_t>(Any());
                break;
            }
        }
        std::size_t bodySize = 0;
        for (std::uint8_t lace : lacing) bodySize += lace;
        // Bytes are added or cut only at the end of the body, so the packets slide over the same
        // data: {10, 20} changed to {1, 20} cuts 30 bytes to 21, and the second packet now starts
        // at 1 instead of 10.
        page->body.resize(bodySize, static_cast<std::uint8_t>(Any()));
        return true;
    }

    bool PacketBytes() {
        OggPageRecord* page = AnyPage();
        if (!page) return false;
        const std::vector<OggPageRecord::Segment> packets = page->Packets();
        if (packets.empty()) return false;
        const std::size_t index = Below(packets.size());
        const OggPageRecord::Segment& p = packets[index];
        // libFuzzer's byte mutation needs at least one byte to work on (an empty packet gets one), and room
        // to grow into.
        const std::size_t size = std::max<std::size_t>(p.size, 1);
        // The buffer's length is the room to grow: a packet of 10 bytes with maxSize_ 4096 gets
        // min(2048, 84) = 84. The outer max keeps the buffer from being smaller than the packet
        // when maxSize_ is small.
        OggBytes packet(std::max(size, std::min(maxSize_ / 2, 2 * size + 64)),
                        static_cast<std::uint8_t>(Any()));
        std::copy_n(page->body.begin() + static_cast<std::ptrdiff_t>(p.offset), p.size, packet.begin());
        packet.resize(mutateBytes_(packet.data(), size, packet.size()));
        // Fails when the grown packet needs too many lacing values; Apply then reports no change
        // and the caller tries again.
        return page->ReplacePacket(index, packet);
    }

    // A field of an OGM stream header or a Theora or Vorbis identification header set to an edge value.
    bool HeaderField() {
        std::vector<std::pair<OggPageRecord*, const std::vector<StreamHeaderField>*>> headers;
        for (std::size_t i = 0; i < layout_.PageCount(); ++i) {
            OggPageRecord& page = layout_.Page(i);
            const std::vector<OggPageRecord::Segment> packets = page.Packets();
            if (packets.empty()) continue;
            // The first packet starts at offset 0 of the body, so the field offsets, counted from
            // the packet, can be used on page->body directly below.
            const OggBytes first(page.body.begin(),
                                 page.body.begin() + static_cast<std::ptrdiff_t>(packets[0].size));
            const std::vector<StreamHeaderField>& fields = HeaderFieldsOf(first);
            if (!fields.empty()) headers.emplace_back(&page, &fields);
        }
        if (headers.empty()) return false;
        auto [page, fields] = headers[Below(headers.size())];
        const StreamHeaderField& field = (*fields)[Below(fields->size())];
        WriteField(page->body, field, FieldValue(field.size, ReadField(page->body, field)));
        return true;
    }

    // A page duplicated, or two chunks swapped, or one moved elsewhere.
    bool MovePages() {
        std::vector<OggChunk>& chunks = layout_.chunks;
        if (chunks.empty()) return false;
        const std::size_t from = Below(chunks.size()), to = Below(chunks.size() + 1);
        switch (Below(3)) {
            case 0: {
                OggChunk copy = chunks[from];
                chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(to), std::move(copy));
                break;
            }
            case 1:
                std::swap(chunks[from], chunks[std::min(to, chunks.size() - 1)]);
                break;
            default: {
                OggChunk moved = std::move(chunks[from]);
                chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(from));
                // After the erase the list is one shorter, so a target at the old end is pulled
                // back: of 3 chunks, to = 3 becomes 2.
                chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(std::min(to, chunks.size())),
                              std::move(moved));
                break;
            }
        }
        return true;
    }

    bool DropPage() {
        std::vector<OggChunk>& chunks = layout_.chunks;
        // The last chunk stays, so the layout does not become empty. The chunk drawn may also be
        // junk.
        if (chunks.size() < 2) return false;
        chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(Below(chunks.size())));
        return true;
    }

    // Zero bytes, repeated capture patterns or noise between two chunks, mostly short, now and then long.
    bool Junk() {
        std::size_t n = 1 + Below(Below(4) == 0 ? 8192 : 64);
        // The + 1 leaves at least one byte even when maxSize_ is below 4.
        n = std::min(n, maxSize_ / 4 + 1);
        OggChunk chunk;
        switch (Below(3)) {
            case 0:
                chunk.junk.assign(n, 0);
                break;
            case 1:
                for (std::size_t i = 0; i < n; ++i)
                    chunk.junk.push_back(
                        static_cast<std::uint8_t>(kOggCapturePattern[i % sizeof kOggCapturePattern]));
                break;
            default:
                for (std::size_t i = 0; i < n; ++i) chunk.junk.push_back(static_cast<std::uint8_t>(Any()));
                break;
        }
        std::vector<OggChunk>& chunks = layout_.chunks;
        chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(Below(chunks.size() + 1)),
                      std::move(chunk));
        return true;
    }

    OggFileLayout& layout_;
    std::size_t maxSize_;
    std::minstd_rand random_;
    ByteMutator mutateBytes_;
};

// The cut may fall inside the last page. In MutateOggStructure, out is the buffer the input came
// from, which works because the layout and the joined bytes are copies.
std::size_t Emit(const OggBytes& bytes, std::uint8_t* out, std::size_t maxSize) {
    const std::size_t n = std::min(bytes.size(), maxSize);
    if (n > 0) std::memcpy(out, bytes.data(), n);
    return n;
}

}  // namespace

std::size_t MutateOggStructure(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed,
                               ByteMutator mutateBytes) {
    std::minstd_rand random(seed);
    // Of the 16 kinds, 0 is the raw byte mutation, 1 to 4 add new checksums to it, and 5 to 15
    // change the structure.
    const unsigned kind = random() % 16;
    // Plain byte mutations, dictionary included: kept as they are once in 16 (the checksum test gets its
    // share), otherwise the pages that still parse get their checksums back.
    if (size == 0 && maxSize > 0) {
        data[0] = static_cast<std::uint8_t>(random());
        size = 1;
    }
    if (kind < 5) {
        const std::size_t n = mutateBytes(data, size, maxSize);
        if (kind == 0) return n;
        return Emit(OggFileLayout::Split(data, n).Join(), data, maxSize);
    }
    OggFileLayout layout = OggFileLayout::Split(data, size);
    if (layout.PageCount() == 0) return mutateBytes(data, size, maxSize);
    // Seeded from a further draw: with seed itself, the generator would repeat the number that
    // chose kind, tying the first change to it.
    Mutation mutation(layout, maxSize, static_cast<unsigned>(random()), mutateBytes);
    const std::size_t changes = 1 + mutation.Below(3);
    // Aims at one to three changes. A kind that finds nothing does not count, and eight tries
    // bound the loop when few kinds apply.
    for (std::size_t i = 0, done = 0; done < changes && i < 8; ++i) done += mutation.Apply() ? 1 : 0;
    OggBytes bytes = layout.Join();
    // Now and then a cut anywhere, mid-page included.
    if (mutation.Below(12) == 0 && !bytes.empty()) bytes.resize(mutation.Below(bytes.size()));
    return Emit(bytes, data, maxSize);
}

std::size_t CrossOverOggStructure(const std::uint8_t* a, std::size_t aSize, const std::uint8_t* b,
                                  std::size_t bSize, std::uint8_t* out, std::size_t maxOutSize,
                                  unsigned seed) {
    std::minstd_rand random(seed);
    OggFileLayout first = OggFileLayout::Split(a, aSize);
    const OggFileLayout second = OggFileLayout::Split(b, bSize);
    // keep may be the whole first file or nothing, while from stays below the chunk count, so a
    // second file with chunks gives at least its last one. With keep = 2 and from = 3 of 4, the
    // result has 3 chunks. The empty tests avoid a modulo by zero.
    const std::size_t keep = first.chunks.empty() ? 0 : random() % (first.chunks.size() + 1);
    const std::size_t from = second.chunks.empty() ? 0 : random() % second.chunks.size();
    first.chunks.resize(keep);
    first.chunks.insert(first.chunks.end(), second.chunks.begin() + static_cast<std::ptrdiff_t>(from),
                        second.chunks.end());
    return Emit(first.Join(), out, maxOutSize);
}
