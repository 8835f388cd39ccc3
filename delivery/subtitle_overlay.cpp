// The subtitle overlay on raw video: the text track is read in step with the video, the subtitle due is
// described to the text overlay object as a SetText text and drawn onto the frame in place.
#include <algorithm>
#include <limits>
#include <string>

#include "delivery/read_session.h"
#include "delivery/video_packet_time.h"
#include "ogg_codecs/time_units.h"
#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_stream_reader.h"
#include "platform/bstr.h"
#include "platform/variant.h"

namespace {

// Times are compared as the low 32 bits of whole milliseconds.
DWORD Low32(std::int64_t value) {
    return static_cast<DWORD>(static_cast<std::uint64_t>(value));
}

// Start of the video packet last read (the frame after the one drawn on), in whole milliseconds.
DWORD VideoMilliseconds(const COgm& reader, const OgmMediaInfo& info) {
    return Low32(static_cast<std::int64_t>(
        VideoPacketStart(reader, static_cast<std::int64_t>(info.GetDuration()), false)));
}

// Where the frame after `frame` begins, in whole milliseconds: its own end. A decoder holds packets back
// (reordering, frame threads), so the packet read last may lie several frames ahead of decoded pictures.
DWORD FollowingFrameMilliseconds(IKrellUncompressedVideoFrame* frame) {
    double timeStamp = 0.0, duration = 0.0;
    frame->get_TimeStamp(&timeStamp);
    frame->get_Duration(&duration);
    return Low32(static_cast<std::int64_t>(timeStamp + duration));
}

// The stored text up to its first zero byte: UTF-8 when it is valid UTF-8, else Latin-1 (older files).
std::u16string DecodeText(const std::vector<BYTE>& text) {
    const auto end = std::find(text.begin(), text.end(), BYTE{0});
    return Utf16FromUtf8OrLatin1(std::string_view(reinterpret_cast<const char*>(text.data()),
                                                  static_cast<std::size_t>(end - text.begin())));
}

void AppendElement(std::u16string& out, std::u16string_view name, std::u16string_view content) {
    out.append(u"<").append(name).append(u">").append(content).append(u"</").append(name).append(u">");
}

std::u16string Decimal(LONG value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

void ReadSession::ApplySubtitle(IKrellUncompressedVideoFrame* frame) {
    if (!reader) return;
    double timeStamp = 0.0;
    frame->get_TimeStamp(&timeStamp);
    const DWORD textTime = Low32(reader->GetTextStartTime());
    auto videoMilliseconds = [&] {
        return rawVideo ? VideoMilliseconds(*reader, mediaInfo) : FollowingFrameMilliseconds(frame);
    };
    DWORD videoTime = videoMilliseconds();

    if (textTime > videoTime) {
        // The subtitle read ahead starts later: the current one stays on screen until then.
        DrawCurrentText(frame, timeStamp, static_cast<LONG>(textTime - videoTime));
        return;
    }

    // The time of the subtitle read ahead has come: it becomes the current one and the next is read.
    const BYTE* data = nullptr;
    bool key = false, got = false;
    const std::uint32_t size = reader->ReadTextPacket(&data, &key, &got);
    if (!got) {
        // The text stream has ended. The subtitle read ahead is the last one: it is shown for the display
        // time its packet's length field gives, or to the end of the video when it gives none.
        if (!nextText.empty()) {
            currentText = std::move(nextText);
            currentTextEnd = nextTextEnd;
            nextText = {};
            return;
        }
        std::int64_t end = videoDuration > 0.0 ? static_cast<std::int64_t>(videoDuration) : 0;
        if (currentTextEnd) end = std::min(end, *currentTextEnd);
        if (end <= static_cast<std::int64_t>(videoTime)) {
            currentText = {};  // its time is over
            return;
        }
        DrawCurrentText(frame, timeStamp, static_cast<LONG>(end - videoTime));
        return;
    }
    std::vector<BYTE> packet;
    if (size > 0 && data) packet.assign(data, data + size);
    const DWORD nextTime = Low32(reader->GetTextStartTime());
    const std::vector<std::int32_t>& serials = reader->TextSerials();
    const OgmStreamReader* text = reader->CurrentTextTrack() < serials.size()
                                      ? reader->FindReader(serials[reader->CurrentTextTrack()])
                                      : nullptr;
    const std::uint64_t length = text ? text->LengthField() : 0;
    std::optional<std::int64_t> packetEnd;
    if (length > 0 && length < static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        packetEnd = SaturatingTimeAdd(reader->GetTextStartTime(), static_cast<std::int64_t>(length));
    videoTime = videoMilliseconds();
    if (nextTime <= videoTime) {
        nextText = {};
        currentText = std::move(packet);
        currentTextEnd = packetEnd;
    } else {
        if (!nextText.empty()) {
            currentText = std::move(nextText);
            currentTextEnd = nextTextEnd;
        }
        nextText = std::move(packet);
        nextTextEnd = packetEnd;
    }
}

void ReadSession::DrawCurrentText(IKrellUncompressedVideoFrame* frame, double timeStamp, LONG delay) {
    if (currentText.empty() || !textOverlay) return;
    SetText(DecodeText(currentText), static_cast<LONG>(static_cast<std::int64_t>(timeStamp)), delay);
    ComPtr<IUnknown> target;
    if (SUCCEEDED(frame->QueryInterface(IID_IUnknown, target.ReleaseAndGetVoidAddressOf())))
        textOverlay->TransformFrame(target.Get());
}

void ReadSession::SetText(const std::u16string& text, LONG time, LONG delay) {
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
    textOverlay->SetAdditionalParam(name.Get(), value);
    VariantClear(&value);
}
