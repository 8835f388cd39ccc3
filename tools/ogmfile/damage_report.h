// What the component's damage report says about one open file (IKrellOGMFileExtension): the entries it lists
// and the totals per kind, and the one-line summary `info` and `check` print.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "component/ogm_file_interface.h"

struct ReportedDamage {
    struct Entry {
        LONG kind = 0;  // KrellDamageKind
        std::int64_t offset = 0;
        std::int64_t serial = -1;  // -1: no stream
        double timeMs = -1.0;      // -1: not known
        std::string description;
    };
    struct Total {
        std::int64_t count = 0;
        std::int64_t amount = 0;  // bytes, or pages for granules not taken
    };
    std::vector<Entry> entries;   // the first ones the component lists, in file order
    std::array<Total, 5> totals;  // by KrellDamageKind

    bool Empty() const;
    // "3 pages failed their checksum, 1200 bytes of junk"; empty for a sound file.
    std::string Summary() const;
};

// The name of a kind in JSON: "junk", "checksum", "granule_not_taken", "cut_short",
// "serial_reused".
const char* DamageKindName(LONG kind);

// Throws ToolError when the component offers no extension interface or a member of it fails.
ReportedDamage ReadDamage(IOGMFile3* component);
