// A video codec that stands between the component and the media library's own: every call goes through to the
// real codec, and what the component hands to put_InputFormat is written down.
#pragma once

#include "platform/com_types.h"

struct VideoCodecSpyRecord {
    int inputFormats = 0;  // put_InputFormat calls
    LONG codecId = -1;     // of the last format given
    DWORD fourcc = 0;
    bool extraData = false;             // the last format carried codec-private data
    bool runningAtInputFormat = false;  // the codec was still decoding when the last format came
    int endDecodingCalls = 0;
};

// What the spies saw since the last Reset.
VideoCodecSpyRecord& VideoCodecSpy();
void ResetVideoCodecSpy();

// Puts the spy's class object for CLSID_KrellVideoCodec into the class table ahead of the media library's
// (call before KrellMediaRegisterInProcess); RevokeVideoCodecSpy takes it out.
HRESULT RegisterVideoCodecSpy();
void RevokeVideoCodecSpy();
