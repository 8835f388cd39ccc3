// OgmDamageReport: what the open-time scan passed over or did not take, for hosts that tell a damaged file
// from a sound one (as ffmpeg warns of checksum mismatches and oggz-validate lists faults).
//
// The scan reads on past damage; this record says where it did. Memory stays bounded whatever the file:
// every kind keeps a count and a total, and only the first kMaxEntries entries in file order are kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class OgmDamageReport {
  public:
    enum class Kind : std::uint32_t {
        Junk = 0,             // bytes between pages (or before the first) that are no page
        Checksum = 1,         // a page whose checksum fails, passed over
        GranuleNotTaken = 2,  // pages whose granules the granule checks undid
        CutShort = 3,         // a stream ends in a page the file cuts short
        SerialReused = 4,     // a stream begins again under a serial in use: the rest of the file is not read
    };
    static constexpr std::size_t kKinds = 5;
    static constexpr std::size_t kMaxEntries = 64;

    struct Entry {
        Kind kind;
        std::int64_t offset;  // in the file
        std::int64_t serial;  // the stream's serial number (0 to 2^32 - 1); -1 when it belongs to none
        std::int64_t time;    // 100-ns units; -1 when not known
        std::int64_t amount;  // bytes (junk, checksum, cut short, not read) or pages (granules not taken)
        bool operator==(const Entry&) const = default;
    };
    struct Total {
        std::int64_t count = 0;   // occurrences
        std::int64_t amount = 0;  // their bytes or pages
        bool operator==(const Total&) const = default;
    };

    void Add(const Entry& entry);
    // Classifies the bytes [from, to) of the file behind `descriptor` that the scan passed over: junk,
    // pages failing their checksum and, where `to` is the end of the file, a page the file cuts short.
    void AddPassedOver(int descriptor, std::int64_t from, std::int64_t to, bool fileEnds);
    // Puts the entries in file order and keeps the first kMaxEntries.
    void Finish();

    bool Empty() const { return entries.empty(); }
    const std::vector<Entry>& Entries() const { return entries; }
    const Total& TotalOf(Kind kind) const { return totals[static_cast<std::size_t>(kind)]; }
    // A short description of one entry.
    static std::string Describe(const Entry& entry);

    // For the index cache: restores what a scan recorded.
    void Restore(std::vector<Entry> restoredEntries, const std::array<Total, kKinds>& restoredTotals) {
        entries = std::move(restoredEntries);
        totals = restoredTotals;
    }
    const std::array<Total, kKinds>& Totals() const { return totals; }

    bool operator==(const OgmDamageReport&) const = default;

  private:
    std::vector<Entry> entries;
    std::array<Total, kKinds> totals{};
};
