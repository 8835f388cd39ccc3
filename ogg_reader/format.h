// CFormat: the base of file parsers. It holds the open file and the catalogue the parser fills.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class OgmMediaInfo;
class ParseProgressSink;

class CFormat {
  public:
    explicit CFormat(OgmMediaInfo& info) : info(&info) {}
    CFormat(const CFormat&) = delete;
    CFormat& operator=(const CFormat&) = delete;
    // Closes `file` if it is open.
    virtual ~CFormat();

    // Scans the whole opened file into the catalogue; `sink` may be null (no progress events).
    virtual bool Parse(ParseProgressSink* sink) = 0;
    // Opens the file named by the UTF-8 path and checks that it is one this parser reads.
    virtual bool Open(const std::string& path) = 0;
    // Closes `file` if it is open and clears it.
    virtual void Close();

    std::FILE* File() const { return file; }
    std::int32_t GranuleShift() const { return granuleShift; }

  protected:
    std::FILE* file = nullptr;      // opened "rb"; null when closed
    OgmMediaInfo* info;             // filled by Parse; not owned, outlives the parser
    std::int32_t granuleShift = 0;  // Theora key-frame granule shift; 0 for every other file
};
