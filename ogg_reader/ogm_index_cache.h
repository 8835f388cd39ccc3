// OgmIndexCache: what the scan of a file found (the catalogue, the packet and page indexes, the stream
// headers it kept), stored in an IndexCacheFolder so that opening the same file again takes it instead of
// reading the whole file.
//
// An entry belongs to one file, named by its device and inode, and holds the file's size and modification
// time (nanoseconds) and the bytes of its first and last pages; it is taken only while all of these are
// still the file's, and only by the build that wrote it (its build ID), so that an upgrade never answers with
// what an older scan found. The entry is read as outside input: a versioned layout with a checksum, every
// count and length bounded by the bytes that remain before anything is allocated for it, and the indexes
// checked for the order a scan gives them. Any mismatch, damage or doubt and the file is scanned as if there
// were no entry; the scan then writes a new one.
//
// Pages taken from a restored index are not vouched for by a scan of this process: the stream readers check
// each page's own checksum as they read it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "ogg_reader/index_cache_folder.h"

class COgm;

class OgmIndexCache {
  public:
    explicit OgmIndexCache(IndexCacheFolder folder) : folder(std::move(folder)) {}

    // What identifies the file for an entry, taken from its descriptor.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    static std::optional<FileIdentity> Identify(int descriptor);

    // Fills `ogm`, opened on a file and not yet scanned, from the entry of that file and creates its
    // readers. False, with `ogm` as it was, when there is no sound entry for the file as it is now.
    bool Restore(COgm& ogm) const;
    // Stores what the finished scan of `ogm` found. `before` is the file's identity from before the scan;
    // `scanStart` the wall-clock second the scan began. Nothing is stored when the file changed while it was
    // read, or so shortly before that a change within the same tick of its modification time would go unseen.
    void Store(const COgm& ogm, const FileIdentity& before, std::int64_t scanStart) const;

    // The name of the entry of the file with this identity.
    static std::string EntryName(const FileIdentity& identity);

    // Entry layout version: entries of any other version are ignored and replaced.
    static constexpr std::uint32_t kVersion = 7;

  private:
    // Moves the state a scan leaves from `restored`, filled from a sound entry, into `ogm`; the file's read
    // position after the scan is `readOffset`.
    static void TakeScanState(COgm& ogm, COgm& restored, std::int64_t readOffset);

    IndexCacheFolder folder;
};
