// Times of the main video stream's packets.
//
// The packet reader times OGM video by pages: every packet completed on a page but the last one is given the
// page's time (or the time of the page before), so that within a page packet times stand still and then
// jump. OGM video has a constant frame rate, and the page index knows where each page's last frame ends,
// so the start of every packet follows from its place in the packet index. Theora packets are one frame
// each after the three headers.
#pragma once

#include <cstddef>
#include <cstdint>

class COgm;

// Start, in milliseconds, of the video packet last delivered (`next` false) or of the one the reader delivers
// next (`next` true). `streamDuration` is the stream's duration in the reader's units (the end of its last
// frame).
double VideoPacketStart(const COgm& reader, std::int64_t streamDuration, bool next);
