// Audio buffers, decoded and stored. Their bytes are a WAVEFORMATEX followed by the audio; the objects keep
// the bytes and leave the header to whoever fills and reads them.
#include "media_library/data_objects/media_data_object.h"
#include "media_objects/class_ids.h"

namespace {

struct NoProperties {};

class AudioData final : public MediaDataObject<AudioData, NoProperties, IKrellAudioData> {};

// Also IKrellAudioData: a stored buffer has the same layout as a decoded one, so readers of audio buffers
// take both kinds.
class CompressedAudioData final
    : public MediaDataObject<CompressedAudioData, NoProperties, IKrellCompressedAudioData, IKrellAudioData> {
};

HRESULT CreateAudioData(REFIID riid, void** object) {
    return CreateComObject<AudioData>(riid, object);
}
HRESULT CreateCompressedAudioData(REFIID riid, void** object) {
    return CreateComObject<CompressedAudioData>(riid, object);
}

}  // namespace

KRELL_MEDIA_CLASS(CLSID_KrellAudioData, "AudioData", CreateAudioData);
KRELL_MEDIA_CLASS(CLSID_KrellCompressedAudioData, "CompressedAudioData", CreateCompressedAudioData);
