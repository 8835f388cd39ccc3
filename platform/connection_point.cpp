// Connection points and the enumerators over connections and connection points.
#include "platform/connection_point.h"

#include <algorithm>

#include "platform/com_object.h"

namespace {

// Next/Skip/Reset/Clone over a snapshot of items; `Copy` hands one item out as the caller's own reference.
template <class Interface, class Item, class Out, Out (*Copy)(const Item&)>
class SnapshotEnumerator final : public ComObject<Interface> {
  public:
    // The items are taken by value and moved in, so the enumerator has its own list. The starting
    // position must not exceed the list's size, because Skip subtracts it from that size.
    explicit SnapshotEnumerator(std::vector<Item> items, std::size_t position = 0)
        : items_(std::move(items)), position_(position) {}

    HRESULT Next(ULONG count, Out* out, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        // Without `fetched` the caller may ask for one item only, since then S_OK or S_FALSE alone
        // says whether it arrived. The count was zeroed above, so a refused call still reports
        // nothing fetched.
        if (!out || (!fetched && count != 1)) return E_POINTER;
        ULONG given = 0;
        while (given < count && position_ < items_.size()) out[given++] = Copy(items_[position_++]);
        if (fetched) *fetched = given;
        // With three items and the position at 2, a request for two copies one, reports 1 fetched
        // and returns S_FALSE. The item that was delivered still belongs to the caller.
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        // The position never passes the end, so this unsigned subtraction cannot wrap. Comparing
        // the count with what is left also avoids adding a large count to the position.
        std::size_t left = items_.size() - position_;
        if (count > left) {
            position_ = items_.size();
            return S_FALSE;
        }
        position_ += count;
        return S_OK;
    }
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(Interface** copy) override {
        if (!copy) return E_POINTER;
        // The copy gets its own item list and starts at the current position, not at the
        // beginning; afterwards the two advance independently.
        return CreateComObject<SnapshotEnumerator>(Interface::iid, reinterpret_cast<void**>(copy), items_,
                                                   position_);
    }

  private:
    std::vector<Item> items_;
    std::size_t position_;
};

// Stands in for ConnectionPoint::Connection, which is private and cannot be named out here. The
// smart pointer keeps the sink alive for as long as an enumerator lists it, even after an
// Unadvise.
struct HeldConnection {
    DWORD cookie;
    ComPtr<IUnknown> sink;
};

// CONNECTDATA holds a raw pointer, so the reference added here passes to the caller of Next, who
// must release it. Note that the two structs order their fields differently.
CONNECTDATA CopyConnection(const HeldConnection& c) {
    IUnknown* sink = c.sink.Get();
    if (sink) sink->AddRef();
    return CONNECTDATA{sink, c.cookie};
}

IConnectionPoint* CopyPoint(const ComPtr<IConnectionPoint>& p) {
    IConnectionPoint* point = p.Get();
    if (point) point->AddRef();
    return point;
}

using ConnectionEnumerator =
    SnapshotEnumerator<IEnumConnections, HeldConnection, CONNECTDATA, CopyConnection>;
using PointEnumerator =
    SnapshotEnumerator<IEnumConnectionPoints, ComPtr<IConnectionPoint>, IConnectionPoint*, CopyPoint>;

}  // namespace

ConnectionPoint::ConnectionPoint(IConnectionPointContainer* container, const IID& iid)
    : container_(container), iid_(iid) {}

ConnectionPoint::~ConnectionPoint() = default;

// Asking for IUnknown gives the point itself, not its container, so the container's interfaces
// cannot be reached this way; GetConnectionPointContainer leads there. The reference added is
// nevertheless counted on the container.
HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IConnectionPoint::iid) {
        *object = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG ConnectionPoint::AddRef() {
    return container_->AddRef();
}
// The last release can destroy the container and, with it, this point, so no member may be touched
// after the forwarded call.
ULONG ConnectionPoint::Release() {
    return container_->Release();
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = iid_;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container) return E_POINTER;
    container_->AddRef();
    *container = container_;
    return S_OK;
}

// The cookie is zeroed early, so a failed call leaves a value that Unadvise rejects. Advising the
// same sink twice makes two entries with separate cookies, each needing its own Unadvise.
HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    // Queried without the lock: the sink's QueryInterface is foreign code.
    ComPtr<IUnknown> held;
    // What is held is the sink's answer for iid_, though typed as IUnknown. Success with a null
    // pointer counts as a refusal too.
    if (FAILED(sink->QueryInterface(iid_, held.ReleaseAndGetVoidAddressOf())) || !held)
        return CONNECT_E_CANNOTCONNECT;
    // `held` is declared before the lock, so on the limit return below the mutex is unlocked
    // before the sink's reference is dropped.
    std::lock_guard lock(mutex_);
    // After 0xFFFFFFFF is handed out the counter wraps to 0 and stays there, so later calls fail
    // even if earlier connections have been removed.
    if (nextCookie_ == 0) return CONNECT_E_ADVISELIMIT;  // every cookie has been used once
    DWORD assigned = nextCookie_++;
    connections_.push_back(Connection{assigned, std::move(held)});
    *cookie = assigned;
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
    ComPtr<IUnknown> released;  // released after the lock, since the sink's Release is foreign code
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(connections_.begin(), connections_.end(),
                               [cookie](const Connection& c) { return c.cookie == cookie; });
        if (cookie == 0 || it == connections_.end()) return CONNECT_E_NOCONNECTION;
        // Moving the reference out first leaves an empty entry to erase, so erasing does not
        // release the sink under the lock.
        released = std::move(it->sink);
        connections_.erase(it);
    }
    return S_OK;
}

// The enumerator works on a copy of the list, so an Advise or Unadvise made later does not show up
// in it.
HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections) {
    if (!connections) return E_POINTER;
    *connections = nullptr;
    std::vector<HeldConnection> snapshot;
    {
        std::lock_guard lock(mutex_);
        snapshot.reserve(connections_.size());
        for (const Connection& c : connections_) snapshot.push_back(HeldConnection{c.cookie, c.sink});
    }
    return CreateComObject<ConnectionEnumerator>(IEnumConnections::iid, reinterpret_cast<void**>(connections),
                                                 std::move(snapshot));
}

// Because this is a copy, a sink that unadvises after it was taken is still in the caller's list
// and may be called once more.
std::vector<ComPtr<IUnknown>> ConnectionPoint::Sinks() const {
    std::lock_guard lock(mutex_);
    std::vector<ComPtr<IUnknown>> sinks;
    sinks.reserve(connections_.size());
    for (const Connection& c : connections_) sinks.push_back(c.sink);
    return sinks;
}

void ConnectionPoint::Clear() {
    // Declared outside the locked block: the swap empties the list under the lock, and the sinks
    // are released when this vector goes away, after unlocking. The cookie counter is not reset,
    // so old cookies do not come to name new connections.
    std::vector<Connection> released;
    {
        std::lock_guard lock(mutex_);
        released.swap(connections_);
    }
}

HRESULT CreateConnectionPointEnumerator(const std::vector<IConnectionPoint*>& points,
                                        IEnumConnectionPoints** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<ComPtr<IConnectionPoint>> held;
    held.reserve(points.size());
    for (IConnectionPoint* p : points) held.emplace_back(p);
    return CreateComObject<PointEnumerator>(IEnumConnectionPoints::iid, reinterpret_cast<void**>(out),
                                            std::move(held));
}
