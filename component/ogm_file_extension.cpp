// The members of IKrellOGMFileExtension: what the catalogue of the open file says beyond IOGMFile3.
#include "component/ogm_file.h"
#include "ogg_codecs/ogg_codec.h"

HRESULT COGMFile3::get_skippedStreamsCount(LONG* count) {
    Guard guard(componentMutex);
    if (!count) return ReportError(kErrInvalidArgument);
    *count = Status == 1 ? static_cast<LONG>(session.mediaInfo.GetSkippedStreams().size()) : 0;
    return S_OK;
}

HRESULT COGMFile3::GetSkippedStream(LONG index, ULONG* serial, BSTR* codec) {
    Guard guard(componentMutex);
    if (!serial || !codec) return ReportError(kErrInvalidArgument);
    *codec = nullptr;
    const std::vector<OgmSkippedStream>& skipped = session.mediaInfo.GetSkippedStreams();
    if (Status != 1 || index < 0 || static_cast<std::size_t>(index) >= skipped.size())
        return ReportError(kErrInvalidArgument);
    const OgmSkippedStream& stream = skipped[static_cast<std::size_t>(index)];
    BSTR name = BstrFromUtf8(OggCodecInfo(stream.codec).name);
    if (!name) return ReportError(kErrMemory);
    *serial = stream.serial;
    *codec = name;
    return S_OK;
}
