// Times of the main video stream's packets, in the display slots of the codec table's packet-time model
// (ogg_codecs/video_slots.h).
//
// The packet reader times video by pages: every packet completed on a page but the last one is given the
// page's time (or the time of the page before), so that within a page packet times stand still and then
// jump. The page index knows where each page's last frame ends (from the granule, so a stream that starts
// after zero keeps its times), so the start of a packet follows from where the stream reader places it
// (OgmStreamReader::PlacePacket): the end of its page less the slots of the packets from it to the end of
// that page. Reading goes on from such an anchor slot by slot:
// each packet starts where the one before ends (see ReadSession::DecodeNextFrame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "ogg_codecs/video_slots.h"

class COgm;

// The slot rate of the main video stream; unusable without a video stream or a rate.
VideoSlotRate VideoStreamSlotRate(const COgm& reader);
// How many slots the video packet last delivered covers: as many as its OGM length field counts, one for a
// packet without one (the stream reader gives Theora's packets none).
std::uint32_t DeliveredVideoPacketSlots(const COgm& reader);

// The video packet just read is one the scan found foreign to the stream (a packet of another kind under
// its serial): it holds no frame.
bool VideoPacketIsForeign(const COgm& reader);

// The slot of the video packet last delivered (`next` false) or of the one the reader delivers next (`next`
// true), from the page index. `streamDuration` is the stream's duration in the reader's units (the end of
// its last frame).
std::int64_t VideoPacketSlot(const COgm& reader, std::int64_t streamDuration, bool next);
// The start of a slot in milliseconds (0 without a rate).
double VideoSlotMilliseconds(std::int64_t slot, const VideoSlotRate& rate);

// Start, in milliseconds, of the packet VideoPacketSlot names.
double VideoPacketStart(const COgm& reader, std::int64_t streamDuration, bool next);

// Milliseconds as the reader's 100-ns units, to the nearest unit: the times pictures carry are whole units,
// so theirs come back exactly, whatever the rounding of the sums that made them. Saturated at the 64-bit
// range; NaN gives 0.
std::int64_t NearestReaderUnits(double ms);
double ReaderUnitsToMilliseconds(std::int64_t units);
// Where a seek or skip to `ms` ends, in the reader's units: the nearest unit, or the start of the picture
// slot the time names (SlotStartNamedBy), so that a target at a picture's start lands on that picture
// whole at every rate.
std::int64_t VideoTargetUnits(const COgm* reader, double ms);
