// IKrellOGMFileExtension: members of this component beside IOGMFile3, on the same object.
//
// A host that knows this interface asks the component object for it with QueryInterface
// (IKrellOGMFileExtension::iid); the reference it gets counts on the object like any other. The interface is
// reached through its vtable only: it has no dispatch identifiers and is not in the type library, so
// IOGMFile3 and its dispatch description stay as they are. Members return HRESULTs as IOGMFile3's do and
// take the component mutex; failures come with an error object on the calling thread. New members are
// appended at the end, never inserted.
#pragma once

#include "platform/bstr.h"
#include "platform/com_types.h"
#include "platform/unknown.h"

struct IKrellOGMFileExtension : IUnknown {
    static constexpr IID iid{0x3C1B8E52, 0x6A0D, 0x4F7E, {0x9B, 0x21, 0xD4, 0x57, 0x0E, 0x88, 0xA3, 0x6C}};

    // The streams of the file open for reading that are not read: kinds this component does not decode (Opus,
    // FLAC, Speex, Kate, Skeleton, ...), a second video stream, and streams whose identification header
    // cannot be used. In the order of their beginning-of-stream pages. 0 when no file is open for reading.
    virtual HRESULT get_skippedStreamsCount(LONG* count) = 0;
    // Skipped stream `index` (0 to count - 1): its serial number as stored (all 32 bits) and the name of its
    // codec ("Opus", "Skeleton", "unknown" when its first packet names none). `codec` receives a new string
    // that the caller frees with SysFreeString. A null pointer or an index outside the list is
    // "Invalid argument.".
    virtual HRESULT GetSkippedStream(LONG index, ULONG* serial, BSTR* codec) = 0;
};
