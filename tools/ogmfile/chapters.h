// Chapters as OGM files and Vorbis comments store them: CHAPTER01=00:01:23.456 and CHAPTER01NAME=Title in a
// stream's comment header (the convention of ogmmerge and mkvtoolnix, which FFmpeg reads too).
#pragma once

#include <optional>
#include <string>
#include <vector>

struct Chapter {
    long number = 0;  // the digits after CHAPTER
    double startMs = 0.0;
    std::optional<std::string> title;
};

// What the comment entries of one stream say about chapters: CHAPTERnn= with a time h:mm:ss[.fraction]
// makes chapter nn (the first such entry counts), a later CHAPTERnnNAME= names it (names in any case, nn of
// one to three digits). Entries that do neither (a time that does not read, a name before its time) are
// ordinary entries, as FFmpeg takes them too.
struct ChapterScan {
    std::vector<Chapter> chapters;  // in the order of their numbers
    std::vector<bool> taken;        // per entry: it made or named a chapter
};
ChapterScan ScanChapters(const std::vector<std::string>& comments);
