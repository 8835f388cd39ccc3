// What a host may rely on in the times the component gives, for every file, damaged or not: pictures follow
// one another without gap or overlap from the first one's start, each lasting a positive time, the last one
// ending at the track's duration; audio buffers follow one another; a seek lands on a picture inside the
// track. Each check returns "" when the times hold, else what broke, for the test's message.
#pragma once

#include <cstddef>
#include <string>

#include "component/ogm_file_interface.h"

// Reads video from where the component stands until ReadVideo gives none (at most `limit` pictures).
std::string VideoTimesBreak(IOGMFile3* c, std::size_t limit = 20000);
// Reads audio by `requestMs` from where the component stands until ReadAudio gives none (at most `limit`).
std::string AudioTimesBreak(IOGMFile3* c, double requestMs = 100.0, std::size_t limit = 20000);
// Reads the picture a seek to `target`, just made, landed on.
std::string SeekLandingBreak(IOGMFile3* c, double target);
