// IndexCacheFolder: the folder in which the indexes of scanned files are kept between processes, one file
// (an entry) per scanned file.
//
// Entries are written whole or not at all: into a temporary file of the folder, then renamed over the old
// entry, so that a reader in another process sees the old entry or the new one, never a part. The folder
// stays under a bound on the total size of its entries: after each write the entries used longest ago are
// removed until the rest fit (reading an entry counts as a use). Nothing here trusts an entry's contents;
// that is for whoever reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class IndexCacheFolder {
  public:
    static constexpr std::uint64_t kDefaultSizeLimit = std::uint64_t{256} << 20;

    // The user's cache folder for this component: $XDG_CACHE_HOME/krell-ogmfile3, or
    // $HOME/.cache/krell-ogmfile3 when XDG_CACHE_HOME is unset or not an absolute path. Empty when neither
    // gives an absolute path.
    static std::string UserFolder();

    // Entries in `path` (made on the first write, for this user only), at most `sizeLimit` bytes in all.
    explicit IndexCacheFolder(std::string path, std::uint64_t sizeLimit = kDefaultSizeLimit);

    // The bytes of entry `name`; nothing when there is none, it cannot be read, it is not a regular file or
    // it is larger than the size limit.
    std::optional<std::vector<std::uint8_t>> Read(const std::string& name) const;
    // Replaces entry `name` with `bytes`, then trims the folder to its bound. False when the entry could
    // not be written (the folder is then as before) or is larger than the bound on its own.
    bool Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    // Removes entry `name`, if there is one.
    void Remove(const std::string& name) const;

    const std::string& Path() const { return path; }
    // Entry names end so; the temporary files of a write in progress do not.
    static constexpr const char* kEntrySuffix = ".ogmidx";

  private:
    void Trim(const std::string& keep) const;

    std::string path;
    std::uint64_t sizeLimit;
};
