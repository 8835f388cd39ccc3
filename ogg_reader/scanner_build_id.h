// The identity of the code that scans files: the GNU build ID of the loaded module that holds the scan.
#pragma once

#include <cstdint>
#include <vector>

// The build ID bytes of the module (shared library or program) this function is linked into; empty when the
// module carries none. A stored index is only as good as the scan that made it: an index written by another
// build may hold what a mended scan no longer finds, so the index cache takes entries of its own build only.
const std::vector<std::uint8_t>& ScannerBuildId();
