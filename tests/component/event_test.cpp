// The progress event: how sinks are called, what a failing sink changes, and how the component mutex treats
// calls made while the event is being raised.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "component_test_support.h"
#include "tests/support/registered_media_fakes.h"

namespace {

// What one sink saw on one call.
struct Call {
    std::string sink;
    DISPID member;
    WORD flags;
    UINT argCount;
    UINT namedCount;
    // Types in the order of rgvarg, last parameter first, so types[0] belongs to the cancel word.
    VARTYPE types[3];
    LONG id;
    LONG percent;
    // Kept to compare addresses. It points at a local variable of the test that fired the event.
    SHORT* cancel;
    // The word's value before this sink's action ran. It is copied because the action or a later
    // sink may change the word through the pointer.
    SHORT cancelOnEntry;
    IID riid;
    LCID locale;
};

// Collects calls that may come from several threads. The list keeps the order in which Add took
// the lock, and Calls returns a copy, so a test can read it without holding the mutex.
class Recorder {
  public:
    void Add(Call c) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(c));
    }
    std::vector<Call> Calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

// An event sink; `action` runs inside ProcessVideoFile and gives its result.
class Sink final : public IDispatch {
  public:
    using Action = std::function<HRESULT(SHORT* cancel, EXCEPINFO* exception)>;

    // The recorder is held by reference and must outlive the sink. Without an action, Invoke
    // records the call and answers S_OK.
    Sink(std::string name, Recorder& recorder, Action action = nullptr)
        : name_(std::move(name)), recorder_(recorder), action_(std::move(action)) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        // The event interface is called through IDispatch::Invoke, so one IDispatch pointer serves
        // for all three identifiers.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__IOGMFile3Events) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    // Reaching zero does not delete the sink, because a unique_ptr in the fixture owns it. The
    // count starts at 1 for that owner, so a count of 1 means that nobody else holds a reference.
    ULONG Release() override { return --references_; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT*,
                   EXCEPINFO* exception, UINT*) override {
        Call c{name_, member, flags, params->cArgs, params->cNamedArgs, {}, 0, 0, nullptr, 0, riid, locale};
        // The bound of 3 keeps a call with more arguments than expected from writing past the end
        // of types.
        for (UINT i = 0; i < params->cArgs && i < 3; ++i) c.types[i] = params->rgvarg[i].vt;
        // For ProcessVideoFile(1, 42, &cancel), rgvarg[0] is the pointer to the word, rgvarg[1] is
        // 42 and rgvarg[2] is 1. With any other count these fields stay zero and an action gets a
        // null cancel pointer.
        if (params->cArgs == 3) {
            c.cancel = params->rgvarg[0].piVal;
            c.cancelOnEntry = *c.cancel;
            c.percent = params->rgvarg[1].lVal;
            c.id = params->rgvarg[2].lVal;
        }
        // Records before the action runs, so a sink that blocks or fails is already on the list.
        // The recorder's lock is free again by then.
        recorder_.Add(c);
        return action_ ? action_(c.cancel, exception) : S_OK;
    }
    ULONG References() const { return references_; }

  private:
    std::string name_;
    Recorder& recorder_;
    Action action_;
    std::atomic<ULONG> references_{1};
};

class EventTest : public ::testing::Test {
  protected:
    void SetUp() override {
        component = NewComponent();
        ASSERT_TRUE(component);
        ComPtr<IConnectionPointContainer> container = component.As<IConnectionPointContainer>();
        ASSERT_EQ(container->FindConnectionPoint(DIID__IOGMFile3Events, point.ReleaseAndGetAddressOf()),
                  S_OK);
    }
    // Sinks live in the fixture so that they outlive the component that holds them.
    Sink& NewSink(std::string name, Sink::Action action = nullptr) {
        // Each sink has its own allocation, so references returned earlier stay valid when the
        // vector grows.
        sinks.push_back(std::make_unique<Sink>(std::move(name), recorder, std::move(action)));
        return *sinks.back();
    }
    DWORD Advise(Sink& sink) {
        DWORD cookie = 0;
        EXPECT_EQ(point->Advise(&sink, &cookie), S_OK);
        return cookie;
    }

    TemporaryRegistry registry;
    FakeMediaRegistration fakes;
    Recorder recorder;
    // Declared after recorder, which the sinks refer to, and before component and point, which are
    // therefore destroyed while the sinks still exist.
    std::vector<std::unique_ptr<Sink>> sinks;
    ComPtr<IOGMFile3> component;
    ComPtr<IConnectionPoint> point;
};

TEST_F(EventTest, SinksAreCalledInListOrderWithTheCallersCancelWord) {
    Sink& first = NewSink("first");
    Sink& second = NewSink("second", [](SHORT* cancel, EXCEPINFO*) {
        *cancel = -1;
        return S_OK;
    });
    Sink& third = NewSink("third");
    Advise(first);
    Advise(second);
    Advise(third);

    SHORT cancel = 0;
    EXPECT_EQ(COGMFile3TestPeer::Fire(component.Get(), 1, 42, &cancel), S_OK);
    EXPECT_EQ(cancel, -1) << "the sink wrote into the caller's word";

    std::vector<Call> calls = recorder.Calls();
    ASSERT_EQ(calls.size(), 3u);
    const char* order[] = {"first", "second", "third"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(calls[i].sink, order[i]);
        EXPECT_EQ(calls[i].member, 1);
        EXPECT_EQ(calls[i].flags, DISPATCH_METHOD);
        EXPECT_EQ(calls[i].riid, IID_NULL);
        EXPECT_EQ(calls[i].locale, LOCALE_USER_DEFAULT);
        EXPECT_EQ(calls[i].argCount, 3u);
        EXPECT_EQ(calls[i].namedCount, 0u);
        EXPECT_EQ(calls[i].types[0], VT_BYREF | VT_I2);
        EXPECT_EQ(calls[i].types[1], VT_I4);
        EXPECT_EQ(calls[i].types[2], VT_I4);
        EXPECT_EQ(calls[i].id, 1);
        EXPECT_EQ(calls[i].percent, 42);
        // Every sink gets the address of the caller's own word and not a copy, which is how the
        // third sees the -1 written by the second.
        EXPECT_EQ(calls[i].cancel, &cancel);
    }
    EXPECT_EQ(calls[1].cancelOnEntry, 0);
    EXPECT_EQ(calls[2].cancelOnEntry, -1) << "later sinks see what earlier ones wrote";
    // Both of the test's pointers are dropped before the count is read. What remains must be the
    // single reference the sink started with.
    point = nullptr;
    component = nullptr;
    EXPECT_EQ(first.References(), 1u) << "the component let go of its sinks";
}

TEST_F(EventTest, FailingSinkDoesNotStopTheOthers) {
    Sink& first = NewSink("first");
    Sink& failing = NewSink("failing", [](SHORT*, EXCEPINFO* exception) {
        // The sink allocates these strings and hands them over with the EXCEPINFO, as COM expects.
        // Fire then leaves them in the thread's error object, where the end of the test finds
        // them.
        exception->bstrDescription = SysAllocString(u"the host gave up");
        exception->bstrSource = SysAllocString(u"Host.Sink");
        exception->scode = E_FAIL;
        return DISP_E_EXCEPTION;
    });
    Sink& last = NewSink("last");
    Sink& unadvised = NewSink("unadvised");
    Advise(first);
    Advise(failing);
    DWORD cookie = Advise(unadvised);
    Advise(last);
    // The removed sink stood between "failing" and "last", so this also checks that a gap in the
    // list does not hide the sinks after it.
    ASSERT_EQ(point->Unadvise(cookie), S_OK);

    SetErrorInfo(0, nullptr);
    // 2 is neither the usual 0 nor the -1 a sink writes, so finding it unchanged shows that
    // raising the event does not reset the word.
    SHORT cancel = 2;
    // The failure is still returned although "last" succeeded after it.
    EXPECT_EQ(COGMFile3TestPeer::Fire(component.Get(), 1, 0, &cancel), DISP_E_EXCEPTION);
    std::vector<Call> calls = recorder.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].sink, "first");
    EXPECT_EQ(calls[1].sink, "failing");
    EXPECT_EQ(calls[2].sink, "last");
    EXPECT_EQ(cancel, 2);

    ComPtr<IErrorInfo> info = TakeErrorInfo();
    EXPECT_EQ(ErrorDescription(info.Get()), "the host gave up");
    EXPECT_EQ(ErrorSource(info.Get()), "Host.Sink");
}

TEST_F(EventTest, NoSinksIsFine) {
    SHORT cancel = 0;
    EXPECT_EQ(COGMFile3TestPeer::Fire(component.Get(), 1, 100, &cancel), S_OK);
    EXPECT_EQ(cancel, 0);
}

TEST_F(EventTest, SinkMayCallBackOnTheSameThread) {
    IOGMFile3* raw = component.Get();
    // Both start at a value that is not expected later, so 0 and 2 can only come from the calls
    // made inside the sink.
    LONG statusSeen = -1;
    LONG modeSeen = -1;
    Sink& sink = NewSink("reentrant", [&](SHORT*, EXCEPINFO*) {
        EXPECT_EQ(raw->get_Status(&statusSeen), S_OK);
        EXPECT_EQ(raw->put_SeekMode(2), S_OK);
        EXPECT_EQ(raw->get_SeekMode(&modeSeen), S_OK);
        return S_OK;
    });
    Advise(sink);
    SHORT cancel = 0;
    // The sink runs while this thread holds componentMutex, and get_Status takes that mutex again.
    // This works only as long as the mutex is recursive; with a plain one the test would hang
    // here.
    EXPECT_EQ(COGMFile3TestPeer::FireHoldingMutex(component.Get(), 1, 5, &cancel), S_OK);
    EXPECT_EQ(statusSeen, 0);
    EXPECT_EQ(modeSeen, 2);
}

// While the event holds the mutex on one thread, get Status on another thread waits for it; the ExtraData
// accessors do not.
TEST_F(EventTest, OtherThreadsWaitExceptForExtraData) {
    // sinkEntered opens once the event is running with the mutex held, statusCallStarting when the
    // status thread is about to make its call, and releaseSink lets the sink return.
    std::latch sinkEntered(1);
    std::latch statusCallStarting(1);
    std::latch releaseSink(1);
    Recorder order;
    // Uses a Recorder as an ordered log; only the text in the sink field matters.
    auto mark = [&order](const char* what) {
        order.Add(Call{what, 0, 0, 0, 0, {}, 0, 0, nullptr, 0, IID_NULL, 0});
    };

    Sink& blocking = NewSink("blocking", [&](SHORT*, EXCEPINFO*) {
        sinkEntered.count_down();
        releaseSink.wait();
        // Marked while the mutex is still held. A get_Status that waits for the mutex can return
        // only after this, so its mark has to come second.
        mark("sink returns");
        return S_OK;
    });
    Advise(blocking);
    IOGMFile3* raw = component.Get();

    std::thread firing([&] {
        SHORT cancel = 0;
        COGMFile3TestPeer::FireHoldingMutex(raw, 1, 50, &cancel);
    });
    // Without this wait the accessors could run before the mutex is taken, and their return would
    // prove nothing.
    sinkEntered.wait();

    // Not a synchronisation: a bound on how long a broken implementation may hang the test.
    auto extra = std::async(std::launch::async, [&] {
        // Both start values are the opposite of what the gets must write, VARIANT_FALSE and null.
        // The 0x1 is only a marker and is not dereferenced.
        VARIANT_BOOL enabled = 1;
        IUnknown* data = reinterpret_cast<IUnknown*>(0x1);
        raw->get_ExtraDataEnabled(&enabled);
        raw->put_ExtraDataEnabled(VARIANT_TRUE);
        raw->get_ExtraData(&data);
        raw->put_ExtraData(nullptr);
        return enabled == VARIANT_FALSE && data == nullptr;
    });
    const bool extraReturned = extra.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(extraReturned) << "an ExtraData accessor waited for the mutex";

    std::thread status([&] {
        LONG value = -1;
        statusCallStarting.count_down();
        raw->get_Status(&value);
        mark("status returns");
    });
    statusCallStarting.wait();
    // The sink must be released before the joins, because the firing thread cannot end until it
    // returns.
    releaseSink.count_down();
    firing.join();
    status.join();
    // get is called only when the result was ready in time. Otherwise the future's destructor
    // waits for the task, which can finish now that the event is over.
    if (extraReturned) {
        EXPECT_TRUE(extra.get());
    }

    std::vector<Call> marks = order.Calls();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].sink, "sink returns");
    EXPECT_EQ(marks[1].sink, "status returns") << "get Status did not wait for the event";
}

}  // namespace
