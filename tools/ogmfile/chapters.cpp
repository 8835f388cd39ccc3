/*
 * Collects chapter marks from a list of NAME=value comments, where CHAPTERnn holds a start time
 * and CHAPTERnnNAME a title. ScanChapters splits each entry and has one parser judge the name and
 * another the time, then joins the pairs in a map keyed by chapter number. A title counts only
 * when the time of its chapter came earlier in the list. Entries that were not used stay false in
 * `taken`, so a caller can tell them from the chapter entries.
 */
#include "tools/ogmfile/chapters.h"

#include <cctype>
#include <cstdlib>
#include <map>

namespace {

struct ChapterName {
    long number = 0;
    bool isTitle = false;
};

// "CHAPTER12" or "CHAPTER12NAME" in any case; nothing for other names.
std::optional<ChapterName> ParseChapterName(const std::string& name) {
    static const std::string kPrefix = "CHAPTER";
    if (name.size() <= kPrefix.size()) return std::nullopt;
    for (std::size_t i = 0; i < kPrefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != kPrefix[i]) return std::nullopt;
    std::size_t end = kPrefix.size();
    while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) ++end;
    // One to three digits are accepted, so "CHAPTER1234" is no chapter name. Leading zeros do not
    // count: "CHAPTER01" and "CHAPTER1" are the same chapter.
    if (end == kPrefix.size() || end - kPrefix.size() > 3) return std::nullopt;
    std::string rest = name.substr(end);
    for (char& c : rest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!rest.empty() && rest != "NAME") return std::nullopt;
    return ChapterName{std::strtol(name.c_str() + kPrefix.size(), nullptr, 10), !rest.empty()};
}

// h:mm:ss with an optional fraction of a second, in milliseconds; nothing for any other text.
std::optional<double> ParseChapterTime(const std::string& text) {
    std::size_t pos = 0;
    // Reads at most `most` digits from `pos` and moves it past them; no digit at all gives
    // nothing. A digit too many is left in place and fails the next check, as in "1:234:00", where
    // a colon is expected at the 4.
    const auto digits = [&](std::size_t most) -> std::optional<long> {
        const std::size_t start = pos;
        while (pos < text.size() && pos - start < most && std::isdigit(static_cast<unsigned char>(text[pos])))
            ++pos;
        if (pos == start) return std::nullopt;
        return std::strtol(text.substr(start, pos - start).c_str(), nullptr, 10);
    };
    const std::optional<long> hours = digits(6);
    // The length is tested first, so `text[pos++]` never reads past the end, and it steps over the
    // colon in the same go.
    if (!hours || pos >= text.size() || text[pos++] != ':') return std::nullopt;
    const std::optional<long> minutes = digits(2);
    if (!minutes || *minutes > 59 || pos >= text.size() || text[pos++] != ':') return std::nullopt;
    const std::optional<long> seconds = digits(2);
    if (!seconds || *seconds > 59) return std::nullopt;
    double fraction = 0.0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        // Each digit weighs a tenth of the one before: ".25" gives 2 * 0.1 + 5 * 0.01 = 0.25.
        double scale = 0.1;
        const std::size_t start = pos;
        for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos, scale /= 10)
            fraction += (text[pos] - '0') * scale;
        // A point must be followed by at least one digit, so "0:00:01." is refused.
        if (pos == start) return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    // "1:02:03.5" gives ((1 * 60 + 2) * 60 + 3 + 0.5) * 1000 = 3723500 ms.
    return ((static_cast<double>(*hours) * 60 + static_cast<double>(*minutes)) * 60 +
            static_cast<double>(*seconds) + fraction) *
           1000.0;
}

}  // namespace

ChapterScan ScanChapters(const std::vector<std::string>& comments) {
    ChapterScan scan;
    scan.taken.assign(comments.size(), false);
    std::map<long, Chapter> chapters;
    for (std::size_t i = 0; i < comments.size(); ++i) {
        const std::string& entry = comments[i];
        // Splits at the first equals sign, so a title may contain more of them.
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos) continue;
        const std::optional<ChapterName> name = ParseChapterName(entry.substr(0, equals));
        if (!name) continue;
        const std::string value = entry.substr(equals + 1);
        const auto chapter = chapters.find(name->number);
        if (name->isTitle) {
            // A title without an earlier time, or a second title for the same chapter, is passed
            // over and stays untaken.
            if (chapter == chapters.end() || chapter->second.title) continue;
            chapter->second.title = value;
        } else {
            const std::optional<double> start = ParseChapterTime(value);
            // The first valid time of a chapter wins; an unreadable time does not block a later
            // good one.
            if (!start || chapter != chapters.end()) continue;
            chapters.emplace(name->number, Chapter{name->number, *start, std::nullopt});
        }
        // Reached only by entries that were stored, since every rejected one has left through
        // `continue`.
        scan.taken[i] = true;
    }
    // The map runs in rising number order, whatever the order of the comments, so chapter 10
    // follows 9.
    for (auto& [number, chapter] : chapters) scan.chapters.push_back(std::move(chapter));
    return scan;
}
