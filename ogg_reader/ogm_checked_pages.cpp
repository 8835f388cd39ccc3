/*
 * Keeps one contiguous span of a file with the gaps inside it, tied to the file's fstat identity.
 * BeginScan resets the record, Skipped and Accepted extend it, and EndScan trims the gaps and
 * compares the identity again. Covers answers from the stored ranges alone; whether the file still
 * matches is a separate question for Unchanged.
 */
#include "ogg_reader/ogm_checked_pages.h"

#include <algorithm>

bool OgmCheckedPages::Identity::operator==(const Identity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
}

bool OgmCheckedPages::Identify(int descriptor, Identity* identity) {
    struct stat s {};
    if (descriptor < 0 || ::fstat(descriptor, &s) != 0) return false;
    *identity = Identity{s.st_dev, s.st_ino, s.st_size, s.st_mtim, s.st_ctim};
    return true;
}

void OgmCheckedPages::BeginScan(int descriptor, std::int64_t offset) {
    valid = Identify(descriptor, &identity);
    begin = end = offset;
    skipped.clear();
}

void OgmCheckedPages::Skipped(std::int64_t from, std::int64_t to) {
    if (from >= to) return;
    // Calls must come in file order, since only the last stretch is compared: [100, 200) followed
    // by [200, 250) becomes [100, 250).
    if (!skipped.empty() && skipped.back().second >= from)
        skipped.back().second = std::max(skipped.back().second, to);
    else
        skipped.emplace_back(from, to);
}

void OgmCheckedPages::Accepted(std::int64_t pageEnd) {
    end = std::max(end, pageEnd);
}

void OgmCheckedPages::EndScan(int descriptor) {
    // What was passed over behind the last page accepted tells nothing: no page there counts.
    while (!skipped.empty() && skipped.back().first >= end) skipped.pop_back();
    // With end at 500, a stretch [450, 600) is cut to [450, 500).
    if (!skipped.empty()) skipped.back().second = std::min(skipped.back().second, end);
    Identity after;
    valid = valid && Identify(descriptor, &after) && after == identity;
}

bool OgmCheckedPages::Covers(std::int64_t from, std::int64_t to) const {
    if (!valid || from < begin || to > end || from >= to) return false;
    // The first stretch that ends after `from` is the only one that can overlap.
    const auto next = std::upper_bound(skipped.begin(), skipped.end(), from,
                                       [](std::int64_t at, const auto& range) { return at < range.second; });
    // With [100, 200) skipped, [200, 300) passes because the search goes beyond that stretch,
    // while [50, 101) fails because 100 is below 101.
    return next == skipped.end() || next->first >= to;
}

bool OgmCheckedPages::Unchanged(int descriptor) const {
    Identity now;
    return valid && Identify(descriptor, &now) && now == identity;
}
