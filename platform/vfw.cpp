// The Video Compression Manager: the installed drivers and the sessions opened from them.
#include "platform/vfw.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Case is not significant in a type code: 'VIDC' is 'vidc'. A zero type matches every type.
bool IsVideoType(DWORD fccType) {
    if (fccType == 0) return true;
    DWORD lowered = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        auto c = static_cast<BYTE>(fccType >> shift);
        if (c >= 'A' && c <= 'Z') c = static_cast<BYTE>(c - 'A' + 'a');
        lowered |= static_cast<DWORD>(c) << shift;
    }
    return lowered == ICTYPE_VIDEO;
}

struct Manager {
    std::mutex mutex;
    std::vector<std::shared_ptr<VfwDriver>> drivers;  // in installation order
    // Every open session with the driver it came from, which stays alive until the session is closed even
    // when the driver is removed in between. Handles not in here are refused.
    std::map<HIC, std::pair<std::unique_ptr<VfwSession>, std::shared_ptr<VfwDriver>>> sessions;
};

Manager& TheManager() {
    static auto* manager = new Manager;  // never destroyed: drivers may be removed from static destructors
    return *manager;
}

bool IsOpen(HIC session) {
    Manager& m = TheManager();
    std::lock_guard lock(m.mutex);
    return session && m.sessions.count(session) != 0;
}

template <std::size_t N>
void CopyName(OLECHAR (&field)[N], const std::u16string& text) {
    std::size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.data(), n, field);
    std::fill(field + n, field + N, OLECHAR{0});
}

}  // namespace

bool ICInstallDriver(std::shared_ptr<VfwDriver> driver) {
    if (!driver) return false;
    Manager& m = TheManager();
    std::lock_guard lock(m.mutex);
    DWORD handler = driver->Handler();
    if (std::any_of(m.drivers.begin(), m.drivers.end(),
                    [handler](const auto& d) { return d->Handler() == handler; }))
        return false;
    m.drivers.push_back(std::move(driver));
    return true;
}

bool ICRemoveDriver(DWORD fccHandler) {
    std::shared_ptr<VfwDriver> removed;  // destroyed after the lock is let go
    Manager& m = TheManager();
    std::lock_guard lock(m.mutex);
    auto it = std::find_if(m.drivers.begin(), m.drivers.end(),
                           [fccHandler](const auto& d) { return d->Handler() == fccHandler; });
    if (it == m.drivers.end()) return false;
    removed = std::move(*it);
    m.drivers.erase(it);
    return true;
}

BOOL ICInfo(DWORD fccType, DWORD index, ICINFO* info) {
    if (!info || !IsVideoType(fccType)) return FALSE;
    std::shared_ptr<VfwDriver> driver;
    {
        Manager& m = TheManager();
        std::lock_guard lock(m.mutex);
        if (index >= m.drivers.size()) return FALSE;
        driver = m.drivers[index];
    }
    std::memset(info, 0, sizeof(*info));
    info->dwSize = sizeof(ICINFO);
    info->fccType = ICTYPE_VIDEO;
    info->fccHandler = driver->Handler();
    info->dwVersionICM = 0x0104;  // the manager's interface version
    std::u16string name = driver->Name();
    CopyName(info->szName, name);
    CopyName(info->szDescription, driver->Description());
    CopyName(info->szDriver, name);
    return TRUE;
}

HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT mode) {
    if (!IsVideoType(fccType)) return nullptr;
    Manager& m = TheManager();
    std::shared_ptr<VfwDriver> driver;
    {
        std::lock_guard lock(m.mutex);
        auto it = std::find_if(m.drivers.begin(), m.drivers.end(),
                               [fccHandler](const auto& d) { return d->Handler() == fccHandler; });
        if (it == m.drivers.end()) return nullptr;
        driver = *it;
    }
    // Opened without the lock: a driver may take its time, and may use the manager itself.
    std::unique_ptr<VfwSession> session = driver->Open(ICTYPE_VIDEO, mode);
    if (!session) return nullptr;
    HIC handle = session.get();
    std::lock_guard lock(m.mutex);
    m.sessions.emplace(handle, std::make_pair(std::move(session), std::move(driver)));
    return handle;
}

LRESULT ICSendMessage(HIC session, UINT message, std::uintptr_t dw1, std::uintptr_t dw2) {
    if (!IsOpen(session)) return ICERR_BADHANDLE;
    return session->Message(message, dw1, dw2);
}

DWORD ICDecompress(HIC session, DWORD flags, BITMAPINFOHEADER* inFormat, void* data,
                   BITMAPINFOHEADER* outFormat, void* out) {
    if (!IsOpen(session)) return static_cast<DWORD>(ICERR_BADHANDLE);
    if (!inFormat || !outFormat || !out || (!data && inFormat->biSizeImage != 0))
        return static_cast<DWORD>(ICERR_BADPARAM);
    return static_cast<DWORD>(session->Decompress(flags, inFormat, data, outFormat, out));
}

LRESULT ICClose(HIC session) {
    std::pair<std::unique_ptr<VfwSession>, std::shared_ptr<VfwDriver>> closed;  // ended after the lock
    {
        Manager& m = TheManager();
        std::lock_guard lock(m.mutex);
        auto it = session ? m.sessions.find(session) : m.sessions.end();
        if (it == m.sessions.end()) return ICERR_BADHANDLE;
        closed = std::move(it->second);
        m.sessions.erase(it);
    }
    return ICERR_OK;
}
