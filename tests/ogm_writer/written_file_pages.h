// Reading back written files: their pages through libogg's sync layer, and the external checkers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ogm_test {

struct PageInfo {
    std::uint32_t serial = 0;
    long pageNumber = 0;
    std::int64_t granule = 0;
    bool bos = false;
    bool eos = false;
    int packetsEnding = 0;
    std::vector<unsigned char> body;
};

// Every page of the file in file order; `trailing` gets the number of bytes that formed no page.
std::vector<PageInfo> ReadPages(const std::string& path, long* trailing = nullptr);

std::vector<unsigned char> ReadFile(const std::string& path);

struct CommandResult {
    int status = -1;
    std::string output;  // stdout and stderr together
};
CommandResult RunCommand(const std::string& command);

}  // namespace ogm_test
