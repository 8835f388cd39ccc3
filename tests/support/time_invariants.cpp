/*
 * Reads pictures or audio buffers through the component's interface and holds the times they carry
 * against the previous item's end or the track's duration. The checks move the component's reading
 * position and return at the first break, so the order of calls matters: SeekLandingBreak belongs
 * directly after the seek it judges.
 */
#include "tests/support/time_invariants.h"

#include <cmath>
#include <sstream>

#include "media_objects/media_data.h"
#include "platform/com_ptr.h"

namespace {

// Times are sums of doubles in milliseconds: a thousandth of a millisecond is far below one 100-ns unit of
// the reader and far above the rounding of any sum a track reaches.
constexpr double kSlack = 1e-3;

struct Timed {
    bool got = false;
    double start = 0.0, duration = 0.0;
};

// `got` stays false for a null item or one without IKrellMediaData, which lets callers tell that
// from a real time of 0.
Timed TimesOf(IUnknown* item) {
    Timed t;
    ComPtr<IKrellMediaData> data;
    if (!item || FAILED(item->QueryInterface(IKrellMediaData::iid, data.ReleaseAndGetVoidAddressOf())) ||
        !data)
        return t;
    t.got = true;
    data->get_TimeStamp(&t.start);
    data->get_Duration(&t.duration);
    return t;
}

}  // namespace

std::string VideoTimesBreak(IOGMFile3* c, std::size_t limit) {
    double trackEnd = 0.0;
    c->get_videoDuration(&trackEnd);
    std::ostringstream out;
    // NaN fails the first test, since it compares false with everything, and infinity fails the
    // second.
    if (!(trackEnd >= 0.0) || !std::isfinite(trackEnd)) {
        out << "video duration " << trackEnd;
        return out.str();
    }
    double end = 0.0;
    std::size_t n = 0;
    for (; n < limit; ++n) {
        ComPtr<IUnknown> frame;
        const HRESULT hr = c->ReadVideo(frame.ReleaseAndGetAddressOf());
        if (FAILED(hr) || !frame) break;
        const Timed t = TimesOf(frame.Get());
        if (!t.got) return "picture " + std::to_string(n) + " is no media object";
        // The first picture read may start anywhere in the track, as there is no earlier end to
        // meet. From then on each start must meet the last end: after a picture at 40 ms for 40
        // ms, a start of 80.0005 passes and 80.002 is a gap.
        if (!std::isfinite(t.start) || !std::isfinite(t.duration) || !(t.duration > 0.0) ||
            t.start < -kSlack || t.start + t.duration > trackEnd + kSlack ||
            (n > 0 && std::fabs(t.start - end) > kSlack)) {
            out << "picture " << n << " at " << t.start << " ms for " << t.duration << " ms, after " << end
                << " ms, in a track of " << trackEnd << " ms";
            return out.str();
        }
        end = t.start + t.duration;
    }
    // Also reached when `limit` stops the loop, so the limit has to exceed the pictures left in
    // the track. Reading no picture at all passes.
    if (n > 0 && std::fabs(end - trackEnd) > kSlack) {
        out << n << " pictures end at " << end << " ms, the track at " << trackEnd << " ms";
        return out.str();
    }
    return "";
}

std::string AudioTimesBreak(IOGMFile3* c, double requestMs, std::size_t limit) {
    std::ostringstream out;
    double end = 0.0;
    for (std::size_t n = 0; n < limit; ++n) {
        ComPtr<IUnknown> buffer;
        const HRESULT hr = c->ReadAudio(requestMs, buffer.ReleaseAndGetAddressOf());
        if (FAILED(hr) || !buffer) break;
        const Timed t = TimesOf(buffer.Get());
        if (!t.got) break;
        // Unlike pictures, buffers may leave gaps and last 0 ms; an overlap beyond the slack is a
        // break. The track's end plays no part here.
        if (!std::isfinite(t.start) || !std::isfinite(t.duration) || t.duration < 0.0 || t.start < -kSlack ||
            (n > 0 && t.start < end - kSlack)) {
            out << "audio buffer " << n << " at " << t.start << " ms for " << t.duration << " ms, after "
                << end << " ms";
            return out.str();
        }
        end = t.start + t.duration;
    }
    return "";
}

std::string SeekLandingBreak(IOGMFile3* c, double target) {
    double trackEnd = 0.0;
    c->get_videoDuration(&trackEnd);
    ComPtr<IUnknown> frame;
    // A seek after which no picture comes counts as holding.
    if (FAILED(c->ReadVideo(frame.ReleaseAndGetAddressOf())) || !frame) return "";
    const Timed t = TimesOf(frame.Get());
    // `target` serves only the message: the landing has to be inside the track, not near the
    // target.
    if (t.got && std::isfinite(t.start) && t.start >= -kSlack && t.start <= trackEnd + kSlack) return "";
    std::ostringstream out;
    out << "a seek to " << target << " ms lands at " << t.start << " ms in a track of " << trackEnd << " ms";
    return out.str();
}
