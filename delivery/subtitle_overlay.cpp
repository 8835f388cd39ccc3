// The subtitle overlay: the cue of the text track on screen during a frame's display interval, timed by the
// cues' granules and length fields, is described to the text overlay object as a SetText text and drawn onto
// the frame in place.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "delivery/overlay_text.h"
#include "delivery/read_session.h"
#include "delivery/text_cues.h"
#include "ogg_codecs/time_units.h"
#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_stream_reader.h"
#include "platform/bstr.h"
#include "platform/variant.h"

namespace {

// Frame and cue boundaries closer than this (ms) count as equal: frame times are sums of doubles.
constexpr double kTimeSlack = 1e-6;

// Where a cue stops being shown: after its length field, or, without one, where the packet after it starts
// (to the end of the video for the stream's last packet).
double CueEnd(const TextCue& cue) {
    if (cue.durationMs > 0.0) return cue.startMs + cue.durationMs;
    return cue.nextStartMs.value_or(std::numeric_limits<double>::infinity());
}

// Whether the cue is on screen during the display interval [start, end) of a frame.
bool Overlaps(const TextCue& cue, double start, double end) {
    return cue.startMs < end - kTimeSlack && CueEnd(cue) > start + kTimeSlack;
}

void AppendElement(std::u16string& out, std::u16string_view name, std::u16string_view content) {
    out.append(u"<").append(name).append(u">").append(content).append(u"</").append(name).append(u">");
}

std::u16string Decimal(LONG value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

void ReadSession::LoadOverlayCues() {
    const std::vector<std::int32_t>& serials = reader->TextSerials();
    const std::uint32_t track = reader->CurrentTextTrack();
    const std::optional<std::int32_t> serial =
        track < serials.size() ? std::optional<std::int32_t>(serials[track]) : std::nullopt;
    if (overlayCuesLoaded && overlayCuesSerial == serial) return;
    overlayCues.clear();
    overlayOpenCue.reset();
    overlayLongestCue = 0.0;
    overlayCuesLoaded = true;
    overlayCuesSerial = serial;
    if (!serial) return;
    // A reader of its own, so that the text track's delivery reader is not moved.
    if (std::unique_ptr<OgmStreamReader> text = reader->OpenStreamReader(*serial))
        overlayCues = ReadTextCues(*text);
    std::stable_sort(overlayCues.begin(), overlayCues.end(),
                     [](const TextCue& a, const TextCue& b) { return a.startMs < b.startMs; });
    for (std::size_t i = 0; i < overlayCues.size(); ++i) {
        const double span = CueEnd(overlayCues[i]) - overlayCues[i].startMs;
        if (std::isinf(span))
            overlayOpenCue = i;  // only the stream's last packet can be open-ended
        else
            overlayLongestCue = std::max(overlayLongestCue, span);
    }
}

void ReadSession::ApplySubtitle(IKrellUncompressedVideoFrame* frame, double timeStamp, double duration) {
    if (!reader) return;
    LoadOverlayCues();
    // A frame without a length is drawn on by the cue on screen at its start.
    const double end = duration > 0.0 ? timeStamp + duration : timeStamp + 2 * kTimeSlack;
    // The cue on screen that started last: those starting before the frame ends, walked back from the
    // latest as far as the longest cue reaches.
    const auto later = std::upper_bound(overlayCues.begin(), overlayCues.end(), end - kTimeSlack,
                                        [](double t, const TextCue& cue) { return t <= cue.startMs; });
    const TextCue* shown = nullptr;
    for (auto it = later; it != overlayCues.begin();) {
        --it;
        if (timeStamp - it->startMs > overlayLongestCue + kTimeSlack) break;
        if (Overlaps(*it, timeStamp, end)) {
            shown = &*it;
            break;
        }
    }
    if (overlayOpenCue) {
        const TextCue& open = overlayCues[*overlayOpenCue];
        if (Overlaps(open, timeStamp, end) && (!shown || open.startMs > shown->startMs)) shown = &open;
    }
    if (!shown || !textOverlay) return;
    // The time left until the cue ends, counted from the frame's start.
    const double cueEnd = std::min(CueEnd(*shown), std::max(videoDuration, timeStamp));
    const std::u16string text = Utf16FromUtf8OrLatin1(shown->text);
    SendOverlayText(textOverlay.Get(), text, static_cast<LONG>(static_cast<std::int64_t>(timeStamp)),
                    static_cast<LONG>(static_cast<std::int64_t>(cueEnd - timeStamp)));
    ComPtr<IUnknown> target;
    if (SUCCEEDED(frame->QueryInterface(IID_IUnknown, target.ReleaseAndGetVoidAddressOf())))
        textOverlay->TransformFrame(target.Get());
}

void SendOverlayText(IKrellTextOverlay* overlay, const std::u16string& text, LONG time, LONG delay) {
    std::u16string escaped;
    escaped.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
            case u'&':
                escaped.append(u"&amp;");
                break;
            case u'<':
                escaped.append(u"&lt;");
                break;
            case u'>':
                escaped.append(u"&gt;");
                break;
            default:
                escaped.push_back(c);
        }
    }
    std::u16string settings;
    AppendElement(settings, u"Text", escaped);
    AppendElement(settings, u"Time", Decimal(time));
    AppendElement(settings, u"Delay", Decimal(delay));
    std::u16string xml;
    AppendElement(xml, u"TextSettings", settings);
    std::u16string root;
    AppendElement(root, u"SetText", xml);

    BStr name(u"SetText");
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocStringLen(root.data(), static_cast<UINT>(root.size()));
    if (!value.bstrVal) return;
    overlay->SetAdditionalParam(name.Get(), value);
    VariantClear(&value);
}
