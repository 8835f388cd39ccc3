// Tells, page by page, which granule positions of one stream can be taken as its position (a count of
// frames or samples). From one page to the next a stream advances by what the later page's packets hold,
// give or take one packet: a granule that lies before the last one taken, or further on than the packets
// since then can reach, is out of line. Real files have such steps too (a file cut from a live recording
// starts late, two recordings joined under one serial number start again at 0, a pause moves the clock on),
// and there the rest of the stream carries on from the new position. So an out-of-line granule is taken for
// now, and so are the pages that carry on from it; the step stays open until a page comes back in line with
// the position before it, where the step was damaged or hostile and what its pages set is undone in favour
// of the positions their packets reach, or until a page bears out neither (the step stands) or the stream
// ends. One wild page, or a few damaged pages that agree with each other, thus cannot set a stream's start
// or duration.
//
// Where every packet of a stream holds one unit (OGM video: a frame, unless its length field names more),
// a page with a packet longer than any before it is taken for now too, even in line: a packet of another
// stream's kind under this serial (a subtitle whose length field counts milliseconds) claims frames the
// stream never had. When the page after it carries on from the position before it as if its packets held
// nothing, and not from the page, the page is foreign: undone, its packets holding nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

class GranuleCheck {
  public:
    // The cover of a page whose packets do not tell what they hold (an OGM audio packet without its length
    // field): any position at or after the last one taken is in line after it.
    static constexpr std::int64_t kUnknownCover = -1;

    enum class Use {
        Granule,           // the page's granule is its position
        GranuleForNow,     // the granule is out of line: taken until the pages after it decide
        GranuleAfterStep,  // the granule carries on from a step taken for now: taken, and undone with it
        Estimate,          // a negative granule after the stream's first position: `position` is where the
                           // packets since that position reach
        Held,              // a negative granule before the stream's first position: the next page's granule
                           // may time the page, as an undone one
        Nothing,           // the page has no position
    };

    struct Decision {
        // The page taken for now (or held) before this one was wrong, and with it the `undonePages` - 1
        // pages after it taken as carrying on from it: undo what they set and time the last of them at
        // `previousPosition` instead (none: the packets do not tell, leave them untimed).
        bool undoPrevious = false;
        std::optional<std::int64_t> previousPosition;
        std::size_t undonePages = 0;
        // The undone page is foreign to the stream: its packets hold none of its units.
        bool foreign = false;
        Use use = Use::Nothing;
        std::int64_t position = 0;
        // What the pages between the last position taken and this page hold (0 when this page follows the
        // page that position comes from).
        std::int64_t coverBefore = 0;
    };

    // `start`: the position the stream's header pages stand for. `unitPackets`: every packet of the stream
    // holds one unit unless it says otherwise, so that a long packet is judged as above.
    explicit GranuleCheck(std::int64_t start, bool unitPackets = false)
        : known(start), unitPackets(unitPackets) {}

    // One page of the stream: its granule (negative: none), the units its packets hold (`cover`, or
    // kUnknownCover) and the most that one of them holds.
    Decision OnPage(std::int64_t granule, std::int64_t cover, std::int64_t largestPacket);
    // A page is taken for now or held: a later page may undo it.
    bool Waiting() const { return pending.has_value() || held.has_value(); }

    // After the stream's last page. A step that the pages after it carried on from to the end stands. A
    // single page taken for now has had no page after it to tell, and may hold a late start or a sparse
    // granule; it is out of line for good only when the stream had a position before it and its granule
    // lies before that position, or `beyondFile` (position -> bool) says it lies past where the rest of the
    // file ends. Then the answer is as for an undone page (with `use` Nothing); otherwise the step stands
    // and the answer is empty.
    template <typename BeyondFile>
    Decision Finish(BeyondFile beyondFile) {
        if (!pending || !positioned || pending->pages > 1) return {};
        if (pending->position >= known && !beyondFile(pending->position)) return {};
        return Undo();
    }

  private:
    // `granule` is in line after `from` when it lies at or after it and no further than `cover` (and one
    // packet) beyond.
    bool InLine(std::int64_t from, std::int64_t cover, bool coverKnown, std::int64_t granule) const;
    void AddCover(std::int64_t cover);
    void Take(std::int64_t position);
    Decision Undo();

    std::int64_t known;           // the last position taken from a granule
    std::int64_t sinceKnown = 0;  // what the pages after it hold
    bool sinceKnownTold = true;   // ... and whether they all told
    std::int64_t largest = 0;     // the most one packet of the stream has held
    bool unitPackets;
    bool positioned = false;  // `known` comes from a data page's granule
    struct Pending {
        std::int64_t position;  // of the step's last page
        std::int64_t cover;     // what the step's pages hold
        bool coverKnown;
        std::size_t pages;
        // The page was taken for now for a packet longer than any before it, which held `largestBefore`.
        bool longPacket;
        std::int64_t largestBefore;
    };
    std::optional<Pending> pending;  // the step taken for now
    struct Held {
        std::int64_t cover;
    };
    std::optional<Held> held;  // the page held for the next granule
};
