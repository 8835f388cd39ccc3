// The names libavcodec gives the codecs of the streams this system reads ("mpeg4", "h264", "theora",
// "vorbis", "mp3", "ac3", "pcm_s16le", "text"), so that what the component lists matches what ffprobe and
// the rest of FFmpeg's tools call the same stream. OGM video and audio are looked up by their FOURCC and
// wave format tag in libavformat's RIFF tables, the tables FFmpeg's own OGM demuxer uses.
#pragma once

#include <cstdint>
#include <string>

// "unknown" when libavformat has no codec for the FOURCC (0 is uncompressed RGB: "rawvideo").
std::string OgmVideoCodecName(std::uint32_t fourcc);
// PCM (tag 1) and IEEE float (tag 3) are named by their depth as FFmpeg names them ("pcm_u8", "pcm_s24le",
// "pcm_f32le"); "unknown" when libavformat has no codec for the tag.
std::string OgmAudioCodecName(std::uint32_t formatTag, int bitsPerSample);
std::string TheoraCodecName();
std::string VorbisCodecName();
std::string OgmTextCodecName();
