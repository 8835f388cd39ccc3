/*
 * Stores byte blocks as files in one flat folder and bounds their total size. Write fills a
 * temporary file, renames it into place and then calls Trim. Read sets a file's modification time,
 * and Trim removes files in the order of that same time, so the two must keep agreeing on it. The
 * object holds no lock and no list of entries: each call works from the folder as it finds it,
 * while other processes may change it.
 */
#include "ogg_reader/index_cache_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace {

constexpr const char* kFolderName = "krell-ogmfile3";

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Makes `path` and the folders above it that are missing, for this user only. True when it is a folder.
bool MakeFolders(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::size_t slash = path.find_last_of('/');
    // For "/a/b/c" with only "/a" present, this recurses to "/a/b", whose own call finds "/a";
    // then b and c are made in turn. A slash at index 0 has no parent left to make.
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
    // EEXIST counts as success because another process may make the folder after the stat above.
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int descriptor, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(descriptor, data, size);
        if (n < 0 && errno == EINTR) continue;
        // A write may take fewer bytes than asked, hence the loop; a return of 0 counts as
        // failure, or the loop might never end.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string IndexCacheFolder::UserFolder() {
    // Relative values are to be ignored: they would name a different folder in every working directory.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
        return std::string(xdg) + "/" + kFolderName;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.cache/" + kFolderName;
    return {};
}

IndexCacheFolder::IndexCacheFolder(std::string folder, std::uint64_t limit)
    : path(std::move(folder)), sizeLimit(limit) {}

std::optional<std::vector<std::uint8_t>> IndexCacheFolder::Read(const std::string& name) const {
    const std::string file = path + "/" + name;
    // An entry is never a link: whatever one points at is not ours to read.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::vector<std::uint8_t>> bytes;
    // The type and size are checked before the buffer is allocated, so an oversized file costs no
    // memory.
    if (::fstat(descriptor, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
        static_cast<std::uint64_t>(st.st_size) <= sizeLimit) {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < data.size()) {
            const ssize_t n =
                ::pread(descriptor, data.data() + got, data.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // A file that shrank after fstat leaves `got` short and gives nothing, while an empty file
        // gives an empty vector.
        if (got == data.size()) {
            bytes = std::move(data);
            // A use: the trim removes the entries used longest ago first.
            ::futimens(descriptor, nullptr);
        }
    }
    ::close(descriptor);
    return bytes;
}

bool IndexCacheFolder::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    // With an empty path the names below would land in the root folder.
    if (path.empty() || bytes.size() > sizeLimit || !MakeFolders(path)) return false;
    // The temporary lies in the same folder because rename cannot cross file systems; mkostemp
    // overwrites the X's in place, so `temporary` then holds the real name.
    std::string temporary = path + "/." + name + ".XXXXXX";
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool written = WriteAll(descriptor, bytes.data(), bytes.size());
    // Closed even after a failed write, and checked because close can report a late write error.
    const bool closed = ::close(descriptor) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), (path + "/" + name).c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    Trim(name);
    return true;
}

void IndexCacheFolder::Remove(const std::string& name) const {
    ::unlink((path + "/" + name).c_str());
}

void IndexCacheFolder::Trim(const std::string& keep) const {
    DIR* folder = ::opendir(path.c_str());
    if (!folder) return;
    struct Entry {
        std::string name;
        std::uint64_t size;
        timespec used;
    };
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    const int at = ::dirfd(folder);
    while (const dirent* e = ::readdir(folder)) {
        const std::string_view entryName = e->d_name;
        // Temporaries begin with a dot and end in random characters, so another writer's
        // unfinished file is neither counted nor removed.
        if (entryName.front() == '.' || !EndsWith(entryName, kEntrySuffix)) continue;
        struct stat st {};
        if (::fstatat(at, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        const auto size = static_cast<std::uint64_t>(st.st_size);
        entries.push_back(Entry{std::string(entryName), size, st.st_mtim});
        total += size;
    }
    ::closedir(folder);
    if (total <= sizeLimit) return;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.used.tv_sec != b.used.tv_sec ? a.used.tv_sec < b.used.tv_sec
                                              : a.used.tv_nsec < b.used.tv_nsec;
    });
    for (const Entry& e : entries) {
        // With a limit of 256 and sizes 100, 100 and 90, oldest first, the total of 290 falls to
        // 190 after one removal and the loop stops.
        if (total <= sizeLimit) break;
        // The entry just written stays: it fits the bound on its own.
        if (e.name == keep) continue;
        // ENOENT means another process removed the entry, so its bytes are gone too; after any
        // other failure they still count and the next entry is tried.
        if (::unlink((path + "/" + e.name).c_str()) == 0 || errno == ENOENT) total -= e.size;
    }
}
