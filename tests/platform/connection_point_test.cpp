/*
 * Checks how a connection point holds its sinks: advising takes a reference and gives a cookie,
 * while unadvising, clearing or destroying the container gives the reference back. Container
 * carries two points as plain members, and Sink is a numbered listener, so tests can follow order
 * by id and ownership by reference count. Sink lists and enumerators are snapshots with references
 * of their own, which is why the expected counts rise while one is alive. The fixture builds a new
 * Container for each test, so cookies start at 1.
 */
#include "platform/connection_point.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/test_objects.h"

namespace {

// A connectable object with one point for IPropertyNotifySink, as component classes hold theirs.
class Container final : public ComObject<IConnectionPointContainer> {
  public:
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
        return CreateConnectionPointEnumerator({&point, &other}, points);
    }
    // Clears the result before looking, so a caller is left with null when no point matches. On
    // success the caller gets a reference of its own to release.
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** found) override {
        if (!found) return E_POINTER;
        *found = nullptr;
        if (riid != point.Interface()) return CONNECT_E_NOCONNECTION;
        point.AddRef();
        *found = &point;
        return S_OK;
    }
    // Reads the count by adding a reference and returning what Release reports: a count of 1 goes
    // to 2 and back to 1. The caller must hold a reference, or Release would destroy the object.
    ULONG Count() {
        AddRef();
        return Release();
    }

    // The points are members and share the container's lifetime. AddRef on a point counts on the
    // container, so a caller that holds just a point still keeps the whole object alive.
    ConnectionPoint point{this, IPropertyNotifySink::iid};
    ConnectionPoint other{this, ITestValue::iid};
};

class Sink final : public ComObject<IPropertyNotifySink> {
  public:
    explicit Sink(int id) : id(id) {}
    HRESULT OnChanged(DISPID) override { return S_OK; }
    HRESULT OnRequestEdit(DISPID) override { return S_OK; }
    ULONG Count() {
        AddRef();
        return Release();
    }
    const int id;
};

// Casts down without a check, so it may be given only pointers that came from a Sink through
// IPropertyNotifySink.
int IdOf(IUnknown* sink) {
    return static_cast<Sink*>(static_cast<IPropertyNotifySink*>(sink))->id;
}

std::vector<int> SinkIds(const ConnectionPoint& point) {
    std::vector<int> ids;
    for (const ComPtr<IUnknown>& s : point.Sinks()) ids.push_back(IdOf(s.Get()));
    return ids;
}

class ConnectionPoints : public testing::Test {
  protected:
    ComPtr<Container> container = MakeProbe<Container>();
    // Refers into the container, so it must be declared after it and not be used once container is
    // reset.
    ConnectionPoint& point = container->point;
};

TEST_F(ConnectionPoints, AdviseKeepsOrderAndCookiesAreNeverReused) {
    auto a = MakeProbe<Sink>(1), b = MakeProbe<Sink>(2), c = MakeProbe<Sink>(3);
    DWORD ca = 0, cb = 0, cc = 0;
    ASSERT_EQ(point.Advise(a.Get(), &ca), S_OK);
    ASSERT_EQ(point.Advise(b.Get(), &cb), S_OK);
    ASSERT_EQ(point.Advise(c.Get(), &cc), S_OK);
    EXPECT_EQ(ca, 1u);
    EXPECT_EQ(cb, 2u);
    EXPECT_EQ(cc, 3u);
    EXPECT_EQ(SinkIds(point), (std::vector<int>{1, 2, 3}));

    ASSERT_EQ(point.Unadvise(cb), S_OK);
    EXPECT_EQ(SinkIds(point), (std::vector<int>{1, 3}));
    EXPECT_EQ(point.Unadvise(cb), CONNECT_E_NOCONNECTION);
    // Neither 0 nor 99 was handed out, and both are refused just like the used cookie.
    EXPECT_EQ(point.Unadvise(0), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point.Unadvise(99), CONNECT_E_NOCONNECTION);

    // Two sinks are left, yet the next cookie is 4, not 2 or 3. A stale cookie therefore cannot
    // remove a sink that was advised later.
    DWORD again = 0;
    ASSERT_EQ(point.Advise(b.Get(), &again), S_OK);
    EXPECT_EQ(again, 4u);
    EXPECT_EQ(SinkIds(point), (std::vector<int>{1, 3, 2}));  // re-advised sinks go to the end
}

TEST_F(ConnectionPoints, SinksAreHeldUntilUnadviseOrClear) {
    auto a = MakeProbe<Sink>(1), b = MakeProbe<Sink>(2);
    DWORD ca, cb;
    point.Advise(a.Get(), &ca);
    point.Advise(b.Get(), &cb);
    // One reference is the test's own and one is the point's.
    EXPECT_EQ(a->Count(), 2u);
    point.Unadvise(ca);
    EXPECT_EQ(a->Count(), 1u);
    {
        auto snapshot = point.Sinks();
        // Held by the test, the point and the snapshot. Clear takes away the point's reference,
        // and the end of this scope the snapshot's, which leaves 1.
        EXPECT_EQ(b->Count(), 3u);
        point.Clear();
        EXPECT_TRUE(point.Sinks().empty());
        EXPECT_EQ(IdOf(snapshot[0].Get()), 2);  // a snapshot stays usable after its sink is dropped
    }
    EXPECT_EQ(b->Count(), 1u);
    point.Advise(b.Get(), &cb);
    container = nullptr;  // destroying the container drops what its points hold
    EXPECT_EQ(b->Count(), 1u);
}

TEST_F(ConnectionPoints, AdviseRefusesSinksWithoutTheInterface) {
    auto wrong = MakeProbe<Probe>();
    // Starts at 5 so that the 0 written by the refused Advise can be seen. The count of 1
    // afterwards shows that the refusal kept no reference.
    DWORD cookie = 5;
    EXPECT_EQ(point.Advise(wrong.Get(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(wrong->Count(), 1u);
    EXPECT_EQ(point.Advise(nullptr, &cookie), E_POINTER);
    EXPECT_TRUE(point.Sinks().empty());
}

TEST_F(ConnectionPoints, ThePointLivesAsPartOfItsContainer) {
    ULONG before = container->Count();
    point.AddRef();
    EXPECT_EQ(container->Count(), before + 1);
    point.Release();

    ComPtr<IConnectionPoint> asked;
    // The pointer handed out is the point itself, and its reference shows up in the container's
    // count.
    ASSERT_EQ(point.QueryInterface(IConnectionPoint::iid, asked.ReleaseAndGetVoidAddressOf()), S_OK);
    EXPECT_EQ(asked.Get(), &point);
    EXPECT_EQ(container->Count(), before + 1);
    ComPtr<IUnknown> none;
    EXPECT_EQ(point.QueryInterface(ITestValue::iid, none.ReleaseAndGetVoidAddressOf()), E_NOINTERFACE);

    IID iid;
    ASSERT_EQ(point.GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, IPropertyNotifySink::iid);
    ComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(point.GetConnectionPointContainer(back.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(back.Get(), static_cast<IConnectionPointContainer*>(container.Get()));
}

TEST_F(ConnectionPoints, EnumeratingConnections) {
    auto a = MakeProbe<Sink>(1), b = MakeProbe<Sink>(2), c = MakeProbe<Sink>(3);
    // One variable is enough, since nothing is unadvised here. The cookies handed out are 1, 2 and
    // 3.
    DWORD cookie;
    point.Advise(a.Get(), &cookie);
    point.Advise(b.Get(), &cookie);
    point.Advise(c.Get(), &cookie);
    ComPtr<IEnumConnections> e;
    ASSERT_EQ(point.EnumConnections(e.ReleaseAndGetAddressOf()), S_OK);

    CONNECTDATA items[4] = {};
    ULONG fetched = 0;
    ASSERT_EQ(e->Next(2, items, &fetched), S_OK);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(IdOf(items[0].pUnk), 1);
    EXPECT_EQ(items[1].dwCookie, 2u);
    EXPECT_EQ(a->Count(), 4u);  // ours, the point's, the snapshot's and the one handed out
    // Next hands out one reference per item, and the caller has to release each.
    for (ULONG i = 0; i < fetched; ++i) items[i].pUnk->Release();

    // Cloned after two of three items, so the clone starts at the third whatever the original does
    // next.
    ComPtr<IEnumConnections> clone;
    ASSERT_EQ(e->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(e->Next(4, items, &fetched), S_FALSE);  // only one left
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(IdOf(items[0].pUnk), 3);
    items[0].pUnk->Release();
    // At the end a request for one item may omit the count, since S_FALSE alone says that nothing
    // was returned and nothing needs releasing.
    EXPECT_EQ(e->Next(1, items, nullptr), S_FALSE);
    EXPECT_EQ(e->Next(2, items, nullptr), E_POINTER);  // more than one needs a count

    // The clone kept its own position.
    ASSERT_EQ(clone->Next(1, items, nullptr), S_OK);
    EXPECT_EQ(IdOf(items[0].pUnk), 3);
    items[0].pUnk->Release();

    ASSERT_EQ(e->Reset(), S_OK);
    // The first skip moves to position 2. The second asks for two with one left, which gives
    // S_FALSE.
    EXPECT_EQ(e->Skip(2), S_OK);
    EXPECT_EQ(e->Skip(2), S_FALSE);

    // The enumerator is a snapshot: later changes do not show.
    ASSERT_EQ(e->Reset(), S_OK);
    // The point lets go of its sinks here, but the enumerator still returns all three from its own
    // references.
    point.Clear();
    ASSERT_EQ(e->Next(4, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 3u);
    for (ULONG i = 0; i < fetched; ++i) items[i].pUnk->Release();
}

TEST_F(ConnectionPoints, EnumeratingPointsOfAContainer) {
    ULONG before = container->Count();
    ComPtr<IEnumConnectionPoints> e;
    ASSERT_EQ(container->EnumConnectionPoints(e.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(container->Count(), before + 2);  // the enumerator holds both points, so the container
    IConnectionPoint* points[3] = {};
    ULONG fetched = 0;
    // Three were asked for and two exist, so S_FALSE comes with a count of 2.
    ASSERT_EQ(e->Next(3, points, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(points[0], &container->point);
    EXPECT_EQ(points[1], &container->other);
    for (ULONG i = 0; i < fetched; ++i) points[i]->Release();
    // Dropping the enumerator returns its two references, and the container's count is back where
    // it began.
    e = nullptr;
    EXPECT_EQ(container->Count(), before);

    ComPtr<IConnectionPoint> found;
    ASSERT_EQ(container->FindConnectionPoint(IPropertyNotifySink::iid, found.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(found.Get(), &container->point);
}

}  // namespace
