// The committed Ogg fixtures, for the suites that check a property of every one of them: the files of the
// fixture folder with an Ogg ending (.ogg, .ogm, .oga, .ogv, .opus, .spx), so that a fixture added to the
// folder joins those suites by itself.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// The paths of the Ogg fixtures of `folder`, sorted.
inline std::vector<std::string> OggFixturePaths(const std::string& folder) {
    static const std::vector<std::string> endings = {".ogg", ".ogm", ".oga", ".ogv", ".opus", ".spx"};
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && std::find(endings.begin(), endings.end(), ext) != endings.end())
            paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The same as file names.
inline std::vector<std::string> OggFixtureNames(const std::string& folder) {
    std::vector<std::string> names = OggFixturePaths(folder);
    for (std::string& n : names) n = std::filesystem::path(n).filename().string();
    return names;
}
