// The registry: a small store of keys below HKEY_CLASSES_ROOT, each with an optional default value and named
// string values, kept in a file in the .reg text format:
//
//     [HKEY_CLASSES_ROOT\CLSID\{...}]
//     @="COGMFile3 Object"
//     "ThreadingModel"="apartment"
//
// Key paths are '\'-separated, relative to HKEY_CLASSES_ROOT, and compared case-insensitively (ASCII) while
// keeping the case they were created with, as value names are. Strings are UTF-8 in memory; the file escapes
// '\' and '"', and writes line breaks inside a value as \n and \r so that every value stays on its line.
// The file is written atomically (a temporary file renamed over it) under an exclusive lock on a lock file
// beside it, so concurrent registrations never lose each other's keys.
//
// There are two files: the user's own registry and one for every user of the machine. Lookups see both, the
// user's value first, as HKEY_CLASSES_ROOT merges the user's classes over the machine's; registration
// writes one of them, the user's unless the process chose the system's (what an installer registering a
// package does).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/com_types.h"

class Registry {
  public:
    // The user's registry: $KRELL_REGISTRY, else $XDG_DATA_HOME/krell/registry.reg, else
    // $HOME/.local/share/krell/registry.reg.
    static std::string UserPath();
    // The registry for every user: $KRELL_SYSTEM_REGISTRY, else /etc/krell/registry.reg.
    static std::string SystemPath();
    // The file registration writes in this process: UserPath(), or SystemPath() after
    // WriteSystemRegistry(true).
    static std::string DefaultPath();
    static void WriteSystemRegistry(bool system);
    static bool WritesSystemRegistry();

    // The largest registry file read; anything longer is refused rather than read into memory.
    static constexpr long long kMaxFileBytes = 16LL << 20;

    Registry() = default;

    // Replaces the contents with the file's; a missing file is an empty registry. False, with the reason in
    // *problem when given, for a file that cannot be read, is not a regular file, is larger than
    // kMaxFileBytes or is malformed (the contents are then unchanged).
    bool Load(const std::string& path, std::string* problem = nullptr);
    // Writes the whole store to `path` atomically (creating the directory when needed).
    bool Save(const std::string& path) const;
    // Parses and prints the .reg text form (used by Load and Save, and by tests). Parse accepts blank lines,
    // ';' comments, CR-LF line ends and a leading byte-order mark; anything else that is not a header, a
    // [HKEY_CLASSES_ROOT\...] section or a string value line makes it fail and leave the contents alone.
    bool Parse(const std::string& text);
    std::string Print() const;

    bool KeyExists(const std::string& key) const;
    // Creates the key and every missing parent.
    void CreateKey(const std::string& key);
    void SetDefault(const std::string& key, const std::string& value);
    void SetValue(const std::string& key, const std::string& name, const std::string& value);
    std::optional<std::string> GetDefault(const std::string& key) const;
    std::optional<std::string> GetValue(const std::string& key, const std::string& name) const;
    // Removes the key when it has no subkeys; false otherwise (or when it does not exist).
    bool DeleteKey(const std::string& key);
    // Removes the key with everything below it.
    bool DeleteTree(const std::string& key);
    // Names (last path element) of the direct subkeys.
    std::vector<std::string> SubKeys(const std::string& key) const;

    // Runs `change` on the registry file under its lock: loads, calls `change`, saves when it returns true.
    // Returns REGDB_E_READREGDB / REGDB_E_WRITEREGDB on file errors, E_FAIL when `change` returned false.
    static HRESULT Update(const std::string& path, const std::function<bool(Registry&)>& change);
    // Loads the file under a shared lock for reading; nullopt (with the reason in *problem) when Load fails.
    static std::optional<Registry> Read(const std::string& path, std::string* problem = nullptr);
    // What lookups see: the system registry with the user's keys and values laid over it. nullopt when
    // either file exists and cannot be read; *problem then names the file and the reason.
    static std::optional<Registry> ReadForLookup(std::string* problem = nullptr);

  private:
    struct Key {
        std::string name;  // full path as created
        std::optional<std::string> defaultValue;
        std::vector<std::pair<std::string, std::string>> values;  // in insertion order
    };
    static std::string Fold(const std::string& key);
    std::map<std::string, Key> keys_;  // by folded full path
};
