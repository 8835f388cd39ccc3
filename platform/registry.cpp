// The registry file: parsing and printing the .reg text, and locked, atomic updates of the file.
#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Parse compares this line exactly, case included, once a byte-order mark and a trailing CR are
// gone, and Print writes it first, so changing it makes every existing registry file unreadable.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
// Present only in the file text: Parse strips it, in any letter case, and Print puts it back, so
// stored key paths never start with it.
constexpr std::string_view kRoot = "HKEY_CLASSES_ROOT";

// Works on plain ASCII and ignores the locale, so the bytes of a multi-byte UTF-8 character pass
// through unchanged and folded keys are the same in every process.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// "A\\B\" and "\A\B" name the same key as "A\B": empty path elements are dropped.
std::string Normalize(const std::string& key) {
    std::string out;
    std::size_t i = 0;
    while (i < key.size()) {
        std::size_t end = key.find('\\', i);
        if (end == std::string::npos) end = key.size();
        // An element is copied only when it has at least one character. For "\A\\B\" the empty
        // pieces at 0 and 3 are skipped, "A" and "B" are joined with one separator, and the result
        // is "A\B".
        if (end > i) {
            if (!out.empty()) out.push_back('\\');
            out.append(key, i, end - i);
        }
        i = end + 1;
    }
    return out;
}

// Unquote must reverse each escape made here; a new one has to be added to both, or Print would
// write files that Parse refuses. The value C:\x is written as "C:\\x".
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            // A raw line break would end the value early when the file is read back.
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

// Reads a quoted string starting at text[pos] == '"'; pos ends after the closing quote.
bool Unquote(std::string_view text, std::size_t& pos, std::string* out) {
    // On failure `pos` and `*out` may be left partly advanced or filled, so callers have to
    // discard both.
    if (pos >= text.size() || text[pos] != '"') return false;
    ++pos;
    out->clear();
    while (pos < text.size()) {
        char c = text[pos++];
        // Only an unescaped quote gets here, because the character after a backslash is consumed
        // together with it below.
        if (c == '"') return true;
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        if (pos >= text.size()) return false;
        char e = text[pos++];
        switch (e) {
            case '\\':
                out->push_back('\\');
                break;
            case '"':
                out->push_back('"');
                break;
            case 'n':
                out->push_back('\n');
                break;
            case 'r':
                out->push_back('\r');
                break;
            default:
                // An unknown escape is an error instead of being kept literally, and through Parse
                // it makes the whole file refused.
                return false;
        }
    }
    return false;
}

// Expects a normalized path. "A\B" gives "A", and "A" gives the empty string, which ends the
// upward walk in CreateKey.
std::string ParentOf(const std::string& key) {
    std::size_t cut = key.rfind('\\');
    return cut == std::string::npos ? std::string() : key.substr(0, cut);
}

// Creates every missing directory above `path`.
bool MakeParentDirectories(const std::string& path) {
    std::size_t pos = 0;
    // Searching from pos + 1 skips a leading slash, so mkdir is never called with an empty name.
    // For "/a/b/f" it makes "/a" and "/a/b"; the last element is left for the caller to create.
    while ((pos = path.find('/', pos + 1)) != std::string::npos) {
        std::string dir = path.substr(0, pos);
        if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// A held flock on "<path>.lock"; released when destroyed.
class FileLock {
  public:
    // The lock sits on a separate file because Save replaces the registry file by rename: a lock
    // on the registry itself would stay with the old file while others locked the new one. The
    // call blocks until the lock is granted, and failure is reported only through Held().
    FileLock(const std::string& path, int operation) {
        std::string lockPath = path + ".lock";
        fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) return;
        int rc;
        do {
            rc = flock(fd_, operation);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~FileLock() {
        if (fd_ >= 0) close(fd_);  // closing the descriptor drops the lock
    }
    // A copy would close the same descriptor a second time and drop the lock early.
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// write may accept fewer bytes than asked, so the loop continues from what is done, and a call
// interrupted by a signal is repeated.
bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Shared by the whole process; it affects later calls of DefaultPath and not paths already
// obtained from it.
std::atomic<bool> writeSystemRegistry{false};

}  // namespace

std::string Registry::SystemPath() {
    if (const char* explicitPath = std::getenv("KRELL_SYSTEM_REGISTRY"); explicitPath && *explicitPath)
        return explicitPath;
    return "/etc/krell/registry.reg";
}

std::string Registry::DefaultPath() {
    return writeSystemRegistry ? SystemPath() : UserPath();
}

void Registry::WriteSystemRegistry(bool system) {
    writeSystemRegistry = system;
}

bool Registry::WritesSystemRegistry() {
    return writeSystemRegistry;
}

std::string Registry::UserPath() {
    if (const char* explicitPath = std::getenv("KRELL_REGISTRY"); explicitPath && *explicitPath)
        return explicitPath;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::string(data) + "/krell/registry.reg";
    std::string home;
    // An empty HOME counts as unset, and the user database is asked only then.
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    }
    return home + "/.local/share/krell/registry.reg";
}

// Produces the map key for every lookup. "\CLSID\\{AB}\" becomes "clsid\{ab}", so any spelling of
// a path reaches the same entry; code that indexes keys_ directly must use this form.
std::string Registry::Fold(const std::string& key) {
    std::string folded = Normalize(key);
    std::transform(folded.begin(), folded.end(), folded.begin(), LowerAscii);
    return folded;
}

bool Registry::Parse(const std::string& text) {
    // Everything goes into a separate object first, so a return on a bad line leaves this registry
    // as it was.
    Registry parsed;
    std::istringstream in(text);
    std::string line;
    bool sawHeader = false;
    std::string current;  // the key the following values belong to
    bool inKey = false;
    bool first = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
            first = false;
            // Removed before the header comparison, which would otherwise fail on these three
            // bytes.
            if (line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);  // a byte-order mark from an editor
        }
        if (line.empty() || line[0] == ';') continue;
        if (!sawHeader) {
            if (line != kHeader) return false;
            sawHeader = true;
            continue;
        }
        if (line[0] == '[') {
            // This also refuses a lone "[", so the line has at least two characters and size() - 2
            // below cannot wrap.
            if (line.back() != ']') return false;
            std::string_view path(line.data() + 1, line.size() - 2);
            if (path.size() < kRoot.size() || !EqualsIgnoringCase(path.substr(0, kRoot.size()), kRoot))
                return false;
            path.remove_prefix(kRoot.size());
            // The root name must end here or be followed by a separator; "HKEY_CLASSES_ROOTX" is
            // refused.
            if (!path.empty() && path[0] != '\\') return false;
            current = Normalize(std::string(path));
            // The root itself gets no entry here. One with an empty name appears only when a value
            // line follows, and Print writes that entry back as the bare root section.
            if (!current.empty()) parsed.CreateKey(current);
            inKey = true;
            continue;
        }
        if (!inKey) return false;
        std::size_t pos = 0;
        std::string name;
        bool isDefault = line[0] == '@';
        if (isDefault) {
            pos = 1;
        } else if (!Unquote(line, pos, &name)) {
            return false;
        }
        // No blanks are accepted around '=', so a line such as "a" = "b" fails.
        if (pos >= line.size() || line[pos] != '=') return false;
        ++pos;
        std::string value;
        // The closing quote must be the last character of the line. Values that are not quoted
        // strings, or text after the value, make the parse fail.
        if (!Unquote(line, pos, &value) || pos != line.size()) return false;
        // Both setters overwrite, so when a file repeats a key or value name the last value wins
        // and the sections merge.
        if (isDefault)
            parsed.SetDefault(current, value);
        else
            parsed.SetValue(current, name, value);
    }
    keys_ = std::move(parsed.keys_);
    return true;
}

std::string Registry::Print() const {
    std::string out(kHeader);
    out += "\n\n";
    // Keys come out in the order of their folded paths and values in insertion order, so equal
    // contents built in the same order print the same text. A key without values still gets its
    // section and survives a reload.
    for (const auto& [folded, key] : keys_) {
        out += "[";
        out += kRoot;
        if (!key.name.empty()) {
            out += "\\";
            out += key.name;
        }
        out += "]\n";
        if (key.defaultValue) out += "@=" + Quote(*key.defaultValue) + "\n";
        for (const auto& [name, value] : key.values) out += Quote(name) + "=" + Quote(value) + "\n";
        out += "\n";
    }
    return out;
}

bool Registry::Load(const std::string& path, std::string* problem) {
    auto fail = [&](const std::string& why) {
        if (problem) *problem = why;
        return false;
    };
    // Non-blocking, so that a FIFO named as the registry is refused below instead of waiting for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Only a missing file counts as empty. Other errors must fail, or Update would save a
        // nearly empty registry over one it merely could not open.
        if (errno != ENOENT) return fail(std::strerror(errno));
        keys_.clear();
        return true;
    }
    struct stat info {};
    // The check is made on the open descriptor and not on the path, so it describes the very file
    // that is read below.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return fail("not a regular file");
    }
    // Exactly 16 MiB (16777216 bytes) is still accepted; the shift by 20 turns the limit back into
    // 16 for the message.
    if (info.st_size > kMaxFileBytes) {
        close(fd);
        return fail("larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB");
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            // Kept before close, which may change errno.
            const int error = errno;
            close(fd);
            return fail(std::strerror(error));
        }
        if (n == 0) break;
        // The file may grow while it is read.
        if (static_cast<std::size_t>(n) > static_cast<std::size_t>(kMaxFileBytes) - text.size()) {
            close(fd);
            return fail("larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB");
        }
        // The check above keeps the text at or below the limit, so its subtraction cannot wrap
        // around.
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    if (!Parse(text)) return fail("not in the registry file format");
    return true;
}

// Takes no lock itself; Update holds the exclusive one around loading and saving.
bool Registry::Save(const std::string& path) const {
    if (!MakeParentDirectories(path)) return false;
    // The temporary file is in the target's own directory because rename is atomic only within one
    // file system. The process id keeps processes from writing to each other's temporary file.
    std::string temporary = path + ".tmp." + std::to_string(getpid());
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // The data is flushed to disk before the rename, so a crash should not leave the registry's
    // name on a half-written file.
    bool ok = WriteAll(fd, Print()) && fsync(fd) == 0;
    // close stands first in the condition so that it runs even after a failed write, and its own
    // error also stops the rename.
    ok = close(fd) == 0 && ok;
    if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

bool Registry::KeyExists(const std::string& key) const {
    std::string folded = Fold(key);
    // The root exists even when the store is empty.
    return folded.empty() || keys_.count(folded) != 0;
}

void Registry::CreateKey(const std::string& key) {
    std::string name = Normalize(key);
    // Walks from the key up to the root. With "A" present, creating "A\B\C" adds "A\B\C" and "A\B"
    // and stops at "A". Stopping early relies on every stored key having its parents stored, which
    // both delete methods preserve.
    while (!name.empty()) {
        std::string folded = Fold(name);
        if (keys_.count(folded)) break;  // its parents exist already
        keys_[folded].name = name;
        name = ParentOf(name);
    }
}

void Registry::SetDefault(const std::string& key, const std::string& value) {
    // Must come before the map access: operator[] alone would add an entry without a name, and
    // Print would write its values under the root.
    CreateKey(key);
    Key& entry = keys_[Fold(key)];
    entry.defaultValue = value;
}

void Registry::SetValue(const std::string& key, const std::string& name, const std::string& value) {
    CreateKey(key);
    Key& entry = keys_[Fold(key)];
    for (auto& [existing, stored] : entry.values) {
        // Value names compare without case, as key names do; the first spelling is kept.
        if (EqualsIgnoringCase(existing, name)) {
            stored = value;
            return;
        }
    }
    entry.values.emplace_back(name, value);
}

std::optional<std::string> Registry::GetDefault(const std::string& key) const {
    auto it = keys_.find(Fold(key));
    if (it == keys_.end()) return std::nullopt;
    // A missing key and a key without a default value both give nullopt; an empty default is
    // returned as an empty string.
    return it->second.defaultValue;
}

std::optional<std::string> Registry::GetValue(const std::string& key, const std::string& name) const {
    auto it = keys_.find(Fold(key));
    if (it == keys_.end()) return std::nullopt;
    for (const auto& [existing, value] : it->second.values)
        if (EqualsIgnoringCase(existing, name)) return value;
    return std::nullopt;
}

bool Registry::DeleteKey(const std::string& key) {
    std::string folded = Fold(key);
    // The root cannot be deleted, here or in DeleteTree.
    if (folded.empty()) return false;
    auto it = keys_.find(folded);
    if (it == keys_.end()) return false;
    // Subkeys do not always sort right after their parent (a sibling such as "A B" sorts between "A" and
    // "A\B"), but all of them sort together from the first name with the prefix.
    std::string prefix = folded + "\\";
    auto child = keys_.lower_bound(prefix);
    if (child != keys_.end() && child->first.starts_with(prefix)) return false;
    keys_.erase(it);
    return true;
}

bool Registry::DeleteTree(const std::string& key) {
    std::string folded = Fold(key);
    if (folded.empty()) return false;
    auto it = keys_.find(folded);
    if (it == keys_.end()) return false;
    keys_.erase(it);
    // The trailing separator limits the range to real descendants: deleting "A" removes "A\B" but
    // leaves "AB".
    std::string prefix = folded + "\\";
    auto child = keys_.lower_bound(prefix);
    while (child != keys_.end() && child->first.starts_with(prefix)) child = keys_.erase(child);
    return true;
}

std::vector<std::string> Registry::SubKeys(const std::string& key) const {
    std::string folded = Fold(key);
    std::string prefix = folded.empty() ? std::string() : folded + "\\";
    std::vector<std::string> names;
    for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.starts_with(prefix); ++it) {
        std::string_view rest(it->first);
        rest.remove_prefix(prefix.size());
        // Skips the root's own entry, whose path is empty, and anything deeper than one level.
        // Nothing is lost, since a deeper key's parent has an entry of its own.
        if (rest.empty() || rest.find('\\') != std::string_view::npos) continue;
        const std::string& name = it->second.name;
        // The name is cut from the path as created, because the map key has lost its letter case.
        // An unknown key simply gives an empty list.
        std::size_t cut = name.rfind('\\');
        names.push_back(cut == std::string::npos ? name : name.substr(cut + 1));
    }
    return names;
}

// The lock is held from before the load until after the save, so two updates cannot both start
// from the same old contents. `change` must not call Update or Read on the same path: each opens
// the lock file anew and would wait for this lock forever.
HRESULT Registry::Update(const std::string& path, const std::function<bool(Registry&)>& change) {
    // The directory has to exist before the lock file can be created in it.
    if (!MakeParentDirectories(path)) return REGDB_E_WRITEREGDB;
    FileLock lock(path, LOCK_EX);
    if (!lock.Held()) return REGDB_E_WRITEREGDB;
    Registry registry;
    if (!registry.Load(path)) return REGDB_E_READREGDB;
    // Nothing has been written yet, so a refused change leaves the file untouched.
    if (!change(registry)) return E_FAIL;
    return registry.Save(path) ? S_OK : REGDB_E_WRITEREGDB;
}

std::optional<Registry> Registry::Read(const std::string& path, std::string* problem) {
    // Writers replace the file by rename, so a reader that cannot take the lock (a directory it may not write
    // to, or one not made yet) still sees a whole file.
    FileLock lock(path, LOCK_SH);
    Registry registry;
    if (!registry.Load(path, problem)) return std::nullopt;
    return registry;
}

std::optional<Registry> Registry::ReadForLookup(std::string* problem) {
    const std::string userPath = UserPath();
    const std::string systemPath = SystemPath();
    std::string why;
    // A missing system file loads as empty, so only a file that exists but fails to load ends the
    // lookup.
    std::optional<Registry> merged = Read(systemPath, &why);
    if (!merged) {
        if (problem) *problem = systemPath + ": " + why;
        return std::nullopt;
    }
    // When both paths are equal the file is already loaded, and laying it over itself would change
    // nothing.
    if (userPath == systemPath) return merged;
    std::optional<Registry> user = Read(userPath, &why);
    if (!user) {
        if (problem) *problem = userPath + ": " + why;
        return std::nullopt;
    }
    for (const auto& [folded, key] : user->keys_) {
        // Adds keys found only in the user's file; a key in both keeps the system's spelling.
        merged->CreateKey(key.name);
        Key& entry = merged->keys_[folded];
        // Merging is per value, not per key. If the system key has a default and "ThreadingModel"
        // and the user's key has only a default, the result has the user's default and the
        // system's "ThreadingModel".
        if (key.defaultValue) entry.defaultValue = key.defaultValue;
        for (const auto& [name, value] : key.values) merged->SetValue(key.name, name, value);
    }
    return merged;
}
