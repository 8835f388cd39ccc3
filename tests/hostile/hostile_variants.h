// Damaged and hostile versions of a real Ogg file, made field by field with every page's checksum
// recomputed, so that each reaches the code behind the checksum test: cuts anywhere, byte flips, page header
// fields and identification header fields (OGM stream header, Theora, Vorbis) set to 0, 1, -1 and the
// largest values, and the particular values real files never hold (32767 channels, a rate of 2^31-1,
// negative picture sizes and frame rates), and damage that reads as a stream's own (two pages in a row
// moved on together, a page of one stream under another's serial).
#pragma once

#include <string>
#include <vector>

#include "fuzz/ogg_structure/ogg_pages.h"

struct HostileVariant {
    std::string name;  // unique within one file's table, e.g. "page 3 granule -1"
    OggBytes bytes;
};

std::vector<HostileVariant> HostileVariantsOf(const OggBytes& clean);
