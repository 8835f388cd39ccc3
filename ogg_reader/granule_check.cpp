#include "ogg_reader/granule_check.h"

#include <algorithm>

#include "ogg_codecs/time_units.h"

bool GranuleCheck::InLine(std::int64_t from, std::int64_t cover, bool coverKnown,
                          std::int64_t granule) const {
    if (granule < from) return false;
    if (!coverKnown) return true;
    const std::int64_t reach = SaturatingTimeAdd(from, SaturatingTimeAdd(cover, largest));
    return granule <= reach;
}

void GranuleCheck::AddCover(std::int64_t cover) {
    if (cover == kUnknownCover)
        sinceKnownTold = false;
    else
        sinceKnown = SaturatingTimeAdd(sinceKnown, cover);
}

GranuleCheck::Decision GranuleCheck::Undo() {
    Decision d;
    d.undoPrevious = true;
    d.undonePages = pending->pages;
    AddCover(pending->coverKnown ? pending->cover : kUnknownCover);
    if (sinceKnownTold) d.previousPosition = SaturatingTimeAdd(known, sinceKnown);
    pending.reset();
    return d;
}

GranuleCheck::Decision GranuleCheck::OnPage(std::int64_t granule, std::int64_t cover,
                                            std::int64_t largestPacket) {
    const std::int64_t largestBefore = largest;
    largest = std::max(largest, largestPacket);
    const bool coverKnown = cover != kUnknownCover;
    // A page on which no packet ends tells nothing about the page taken for now.
    if (granule < 0 && cover == 0) return {};
    Decision d;
    if (pending && pending->longPacket && pending->pages == 1 && granule >= 0 && coverKnown &&
        !InLine(pending->position, cover, true, granule) && sinceKnownTold && granule >= known &&
        granule <= SaturatingTimeAdd(
                       known, SaturatingTimeAdd(sinceKnown, SaturatingTimeAdd(cover, largestBefore)))) {
        // The stream carries on as if the long packet's page held nothing: it is foreign.
        d.undoPrevious = true;
        d.undonePages = 1;
        d.foreign = true;
        d.previousPosition = SaturatingTimeAdd(known, sinceKnown);
        largest = pending->largestBefore;
        pending.reset();
    } else if (pending) {
        const bool afterStep = granule >= 0 && InLine(pending->position, cover, coverKnown, granule);
        const bool beforeStep =
            granule >= 0 &&
            InLine(known, SaturatingTimeAdd(SaturatingTimeAdd(sinceKnown, pending->cover), cover),
                   sinceKnownTold && pending->coverKnown && coverKnown, granule);
        if (afterStep && !beforeStep) {
            // The page carries on from the step alone: the step stays open, with this page in it.
            pending->position = granule;
            pending->cover = SaturatingTimeAdd(pending->cover, coverKnown ? cover : 0);
            pending->coverKnown = pending->coverKnown && coverKnown;
            ++pending->pages;
            d.use = Use::GranuleAfterStep;
            d.position = granule;
            return d;
        }
        if (beforeStep && !afterStep) {
            d = Undo();
        } else {
            // The page bears out both positions or neither: the step stands.
            Take(pending->position);
            pending.reset();
        }
    }
    if (granule >= 0 && held) {
        // Where the held page's packets end, by this page's granule, when they then lie within the stream.
        if (coverKnown && granule >= cover) {
            const std::int64_t end = granule - cover;
            if (end >= known && end - held->cover >= SaturatingTimeSub(known, largest)) {
                d.undoPrevious = true;
                d.previousPosition = end;
            }
        }
        held.reset();
    }
    d.coverBefore = sinceKnownTold ? sinceKnown : 0;
    if (granule < 0) {
        // No position. Before the stream's first one, ffmpeg stores the frames and samples ahead of a cut's
        // start so, and only the next granule can tell where the page lies; after it, a stream cannot go
        // back before its start: the page is timed by its packets.
        AddCover(cover);
        if (positioned && sinceKnownTold) {
            d.use = Use::Estimate;
            d.position = SaturatingTimeAdd(known, sinceKnown);
        } else if (!positioned && coverKnown) {
            d.use = Use::Held;
            held = Held{cover};
        }
        return d;
    }
    d.position = granule;
    const bool longPacket = unitPackets && positioned && largestBefore >= 1 && largestPacket > largestBefore;
    if (!longPacket &&
        InLine(known, SaturatingTimeAdd(sinceKnown, cover), sinceKnownTold && coverKnown, granule)) {
        d.use = Use::Granule;
        Take(granule);
        return d;
    }
    d.use = Use::GranuleForNow;
    pending = Pending{granule, coverKnown ? cover : 0, coverKnown, 1, longPacket, largestBefore};
    return d;
}

void GranuleCheck::Take(std::int64_t position) {
    known = position;
    sinceKnown = 0;
    sinceKnownTold = true;
    positioned = true;
}
