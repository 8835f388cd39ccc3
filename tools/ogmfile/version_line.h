// What `ogmfile --version` prints, without the line break.
#pragma once

#ifndef KRELL_VERSION
#error "the build gives the project's version"
#endif

inline constexpr const char* kVersionLine = "ogmfile " KRELL_VERSION " (KrellOGMFile3)";
