// The functions the codec table's rows make their stream objects with (see OggCodecRow::open): each parses
// its codec's identification header and checks it against StreamBounds (OggCodecStream::InBounds); nothing
// for a header that is malformed.
#pragma once

#include <ogg/ogg.h>

#include <memory>

class OggCodecStream;

std::unique_ptr<OggCodecStream> OpenTheoraStream(ogg_packet* first);
std::unique_ptr<OggCodecStream> OpenVorbisStream(ogg_packet* first);
// OGM video, audio and text: one stream header record for all three.
std::unique_ptr<OggCodecStream> OpenOgmStream(ogg_packet* first);
std::unique_ptr<OggCodecStream> OpenOpusStream(ogg_packet* first);
std::unique_ptr<OggCodecStream> OpenFlacStream(ogg_packet* first);
std::unique_ptr<OggCodecStream> OpenSpeexStream(ogg_packet* first);
