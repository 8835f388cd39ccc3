// info --json: one JSON object per file. Version 2 follows ffprobe's conventions (snake_case, codec names,
// times in seconds, rates and aspect ratios as fractions); version 1, the camelCase object of earlier
// releases, stays for scripts written against it.
#pragma once

#include <string>

#include "tools/ogmfile/info_report.h"

inline constexpr int kInfoJsonVersion = 2;

std::string InfoJsonVersion2(const FileReport& report);
std::string InfoJsonVersion1(const FileReport& report);
// The entry of a file that could not be read: {"schema_version": 2, "file": ..., "error": ...}.
std::string InfoJsonError(const std::string& path, const std::string& message);
