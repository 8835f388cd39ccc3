#include "ogm_writer/ogm_output_stream.h"

// The streams and groups are being built; until then every operation reports failure.
class StreamGroup {};

OGMOutputStream::OGMOutputStream() = default;
OGMOutputStream::~OGMOutputStream() = default;

StreamGroup* OGMOutputStream::Group(int group) const {
    if (group < 0 || group >= static_cast<int>(groups_.size())) return nullptr;
    return groups_[static_cast<std::size_t>(group)].get();
}

bool OGMOutputStream::AddStream(int, IUnknown*) { return false; }
bool OGMOutputStream::SetCodecPrivate(int, const BYTE*, std::size_t) { return false; }
bool OGMOutputStream::HasStream(int) const { return false; }
bool OGMOutputStream::Open(LPCOLESTR path) { return pageWriter_.Open(path); }
bool OGMOutputStream::HasFile() const { return pageWriter_.HasFile(); }
bool OGMOutputStream::WriteHeaders() { return false; }
bool OGMOutputStream::WritePacket(int, IKrellMediaData*) { return false; }
bool OGMOutputStream::Close() { return pageWriter_.Close(); }
void OGMOutputStream::ClearStreams() {}
LONG OGMOutputStream::GetFormatCount(int) const { return 0; }
ComPtr<IUnknown> OGMOutputStream::GetAvailableFormat(int, LONG) const { return nullptr; }
