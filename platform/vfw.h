// Video for Windows: the Video Compression Manager over a list of installed decompressor drivers.
// ICInfo enumerates the installed drivers in installation order; ICOpen opens a session of one; ICSendMessage
// and ICDecompress talk to the session; ICClose ends it. The manager keeps every open session with its
// driver: a driver removed while sessions of it are open lives on until the last is closed, and a handle that
// is not an open session (null, or closed already) is answered with ICERR_BADHANDLE. Safe to use from any
// thread; one session is used by one thread at a time.
#pragma once

#include <memory>
#include <string>

#include "platform/win_media_types.h"

class VfwSession;
using HIC = VfwSession*;

struct ICINFO {
    DWORD dwSize;
    DWORD fccType;     // 'vidc'
    DWORD fccHandler;  // the driver's own code
    DWORD dwFlags;
    DWORD dwVersion;
    DWORD dwVersionICM;
    OLECHAR szName[16];
    OLECHAR szDescription[128];
    OLECHAR szDriver[128];
};

inline constexpr DWORD ICTYPE_VIDEO = MakeFourCC('v', 'i', 'd', 'c');
inline constexpr UINT ICMODE_COMPRESS = 1;
inline constexpr UINT ICMODE_DECOMPRESS = 2;
inline constexpr UINT ICMODE_QUERY = 4;

inline constexpr LRESULT ICERR_OK = 0;
inline constexpr LRESULT ICERR_UNSUPPORTED = -1;
inline constexpr LRESULT ICERR_BADFORMAT = -2;
inline constexpr LRESULT ICERR_MEMORY = -3;
inline constexpr LRESULT ICERR_INTERNAL = -4;
inline constexpr LRESULT ICERR_BADFLAGS = -5;
inline constexpr LRESULT ICERR_BADPARAM = -6;
inline constexpr LRESULT ICERR_BADSIZE = -7;
inline constexpr LRESULT ICERR_BADHANDLE = -8;
inline constexpr LRESULT ICERR_ERROR = -100;

inline constexpr UINT ICM_USER = 0x4000;
inline constexpr UINT ICM_DECOMPRESS_GET_FORMAT = ICM_USER + 10;
inline constexpr UINT ICM_DECOMPRESS_QUERY = ICM_USER + 11;
inline constexpr UINT ICM_DECOMPRESS_BEGIN = ICM_USER + 12;
inline constexpr UINT ICM_DECOMPRESS = ICM_USER + 13;
inline constexpr UINT ICM_DECOMPRESS_END = ICM_USER + 14;

inline constexpr DWORD ICDECOMPRESS_HURRYUP = 0x80000000;
inline constexpr DWORD ICDECOMPRESS_NOTKEYFRAME = 0x08000000;

// One open session of a driver. Messages carry BITMAPINFOHEADER pointers in dw1 (input) and dw2 (output).
// ICM_DECOMPRESS_GET_FORMAT with dw2 = 0 answers the size of the output header; with an output header it
// fills it. Decompress reads `in->biSizeImage` bytes of `data` and writes the picture into `out` in the
// output format.
class VfwSession {
  public:
    virtual ~VfwSession() = default;
    virtual LRESULT Message(UINT message, std::uintptr_t dw1, std::uintptr_t dw2) = 0;
    virtual LRESULT Decompress(DWORD flags, const BITMAPINFOHEADER* inFormat, const void* data,
                               const BITMAPINFOHEADER* outFormat, void* out) = 0;
};

// An installable driver.
class VfwDriver {
  public:
    virtual ~VfwDriver() = default;
    virtual DWORD Handler() const = 0;  // fccHandler reported by ICInfo
    virtual std::u16string Name() const = 0;
    virtual std::u16string Description() const = 0;
    // A new session, or null when the driver does not support `mode`.
    virtual std::unique_ptr<VfwSession> Open(DWORD fccType, UINT mode) = 0;
};

// Installs a driver at the end of the list (the same handler twice is refused: false).
bool ICInstallDriver(std::shared_ptr<VfwDriver> driver);
bool ICRemoveDriver(DWORD fccHandler);

// The driver at `index`; type codes compare without case and 0 matches any type. szDriver holds the name.
BOOL ICInfo(DWORD fccType, DWORD index, ICINFO* info);
// Null when no installed driver has that handler or it refuses the mode.
HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT mode);
LRESULT ICSendMessage(HIC session, UINT message, std::uintptr_t dw1, std::uintptr_t dw2);
// The session's result; ICERR_BADPARAM without both headers, an output buffer, or data for a non-empty input.
DWORD ICDecompress(HIC session, DWORD flags, BITMAPINFOHEADER* inFormat, void* data,
                   BITMAPINFOHEADER* outFormat, void* out);
LRESULT ICClose(HIC session);
