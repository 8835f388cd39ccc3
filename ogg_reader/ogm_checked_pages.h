// OgmCheckedPages: the part of a file whose pages the open-time scan took in, each with its checksum
// verified.
//
// The scan reads the file once from start to end through libogg, which verifies every page. What it accepted
// runs from where it began to the end of the last page it took, less the stretches it passed over as damaged.
// While the file keeps the identity, size and change time it had over the scan, a page that a stream reader
// finds whole within that part, at a place where a page begins, is a page the scan verified: the reader takes
// it without computing its checksum a second time.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <utility>
#include <vector>

class OgmCheckedPages {
  public:
    // The scan starts reading the file behind `descriptor` at `offset`.
    void BeginScan(int descriptor, std::int64_t offset);
    // The scan passed over the bytes [begin, end) without finding a sound page in them.
    void Skipped(std::int64_t begin, std::int64_t end);
    // The scan accepted a page that ends just before `end`.
    void Accepted(std::int64_t end);
    // The scan is over. If the file changed while it ran, no page counts as checked.
    void EndScan(int descriptor);

    // Whether the bytes [begin, end) lie within the pages the scan accepted.
    bool Covers(std::int64_t begin, std::int64_t end) const;
    // Whether the file behind `descriptor` is still the one the scan read, unchanged.
    bool Unchanged(int descriptor) const;
    // The stretches passed over within the pages accepted, in file order, and where the last page accepted
    // ends (after EndScan).
    const std::vector<std::pair<std::int64_t, std::int64_t>>& PassedOver() const { return skipped; }
    std::int64_t End() const { return end; }
    // Two records of scans that took in the same pages and passed over the same bytes are equal.
    bool operator==(const OgmCheckedPages& other) const = default;

  private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        bool operator==(const Identity& other) const;
    };
    static bool Identify(int descriptor, Identity* identity);

    Identity identity;
    bool valid = false;
    std::int64_t begin = 0;
    std::int64_t end = 0;
    // The stretches passed over, in file order; neighbouring stretches are merged.
    std::vector<std::pair<std::int64_t, std::int64_t>> skipped;
};
