// The SetText text given to the text overlay:
//   <SetText><TextSettings><Text>...</Text><Time>ms</Time><Delay>ms</Delay></TextSettings></SetText>
// Time and Delay may be left out; white space may stand between elements. Text content may use the predefined
// entities (&amp; &lt; &gt; &quot; &apos;) and character references (&#N; &#xN;).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct SetTextSettings {
    std::u32string text;  // code points; a lone UTF-16 surrogate becomes U+FFFD
    std::optional<int64_t> time;
    std::optional<int64_t> delay;
};

// Nothing when the text is not of that form (unknown or unclosed elements, attributes, bad entities, numbers
// that are not decimal integers, anything after the root element).
std::optional<SetTextSettings> ParseSetText(std::u16string_view xml);
