// How a subtitle is described to the text overlay object: its SetText parameter, an XML text with the
// subtitle (its XML-reserved characters escaped), the time it is shown at and how long (ms).
#pragma once

#include <string>

#include "media_objects/codecs.h"

void SendOverlayText(IKrellTextOverlay* overlay, const std::u16string& text, LONG time, LONG delay);
