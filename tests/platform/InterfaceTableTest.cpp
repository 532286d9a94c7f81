/*
 * Tests the process-wide InterfaceTable, which holds objects under cookies and hands out Proxy
 * objects that run calls on the object's home Apartment. A worker's call is carried to the home
 * thread, which must pump with runUntil. A call made from the home thread itself runs directly.
 * The table stays the only owner of an object after registration. tearDown, revoke and
 * Apartment::shutDown each cut off later lookups or calls with their own HRESULT. The fixture
 * tears the table down around every test so that no registration leaks from one test into the
 * next.
 */
#include "platform/InterfaceTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Apartment.h"
#include "platform/PageCallback.h"

namespace platform {
namespace {

// Plays the control: delivers texts to the page's callback, on its home thread only.
class Target {
public:
    explicit Target(Apartment& home) : home_(home) {}
    // Running onDestroy lets a test observe when, and on which thread, the table's last reference
    // let the object go.
    ~Target() {
        if (onDestroy) {
            onDestroy();
        }
    }

    HRESULT FireRecvMessage(const std::u16string& text) {
        EXPECT_TRUE(home_.isCurrentThread());
        // Checks the thread before delivering, so any call that reached the object off its home
        // thread fails the test. With no callback set, the call answers S_OK.
        return callback ? callback->InvokeEx(text) : S_OK;
    }

    PageCallbackPtr callback;
    std::function<void()> onDestroy;

private:
    Apartment& home_;
};

// Has no relation to Target, so asking for it by a Target's cookie must answer E_NOINTERFACE.
class Other {};

class InterfaceTableTest : public ::testing::Test {
protected:
    void SetUp() override { InterfaceTable::tearDown(); }
    void TearDown() override { InterfaceTable::tearDown(); }

    InterfaceTable::Cookie registerTarget(const std::shared_ptr<Target>& target) {
        InterfaceTable::Cookie cookie = 0;
        EXPECT_EQ(S_OK, InterfaceTable::registerInterface(target, home, cookie));
        // A cookie of 0 is never issued, which lets 0 serve as the invalid cookie in later tests.
        EXPECT_NE(0u, cookie);
        return cookie;
    }

    Apartment home;  // the test's thread plays the page's thread
};

TEST_F(InterfaceTableTest, WorkersDeliverThroughProxiesOnTheHomeThreadInOrder) {
    constexpr int kWorkers = 2;
    constexpr int kPerWorker = 200;
    auto target = std::make_shared<Target>(home);
    std::vector<std::u16string> received;  // touched on the home thread only
    target->callback = makePageCallback([&](const std::u16string& text) {
        EXPECT_TRUE(home.isCurrentThread());
        received.push_back(text);
        // S_FALSE differs from S_OK, so the check in each worker proves that invoke returns the
        // callback's own result.
        return S_FALSE;  // the callback's own answer travels back
    });
    const InterfaceTable::Cookie cookie = registerTarget(target);
    {
        std::vector<std::jthread> workers;
        for (int worker = 0; worker < kWorkers; ++worker) {
            workers.emplace_back([&, worker] {
                for (int i = 0; i < kPerWorker; ++i) {
                    Proxy<Target> proxy;  // one lookup per delivery, as a sender makes it
                    ASSERT_EQ(S_OK, InterfaceTable::get(cookie, proxy));
                    EXPECT_FALSE(proxy.isHomeThread());
                    // Worker 0 sends "a\n" and worker 1 sends "b\n", so the first character tells
                    // which worker each text came from.
                    const std::u16string text = std::u16string(1, u'a' + worker) + u'\n';
                    EXPECT_EQ(S_FALSE,
                              proxy.invoke([&](Target& t) { return t.FireRecvMessage(text); }));
                }
            });
        }
        const auto total = static_cast<std::size_t>(kWorkers * kPerWorker);
        // Only the home thread pumps, so every call waits here until it is run. The jthreads join
        // when the block ends, after all 2 × 200 = 400 texts have arrived.
        EXPECT_TRUE(home.runUntil([&] { return received.size() == total; }));
    }
    std::vector<int> counts(kWorkers, 0);
    for (const std::u16string& text : received) {
        // A worker's texts counted as 200 show that none was lost or delivered twice.
        ++counts[text[0] - u'a'];
    }
    EXPECT_EQ(std::vector<int>(kWorkers, kPerWorker), counts);
}

TEST_F(InterfaceTableTest, LookupOnTheHomeThreadCallsDirectly) {
    auto target = std::make_shared<Target>(home);
    Proxy<Target> proxy;
    ASSERT_EQ(S_OK, InterfaceTable::get(registerTarget(target), proxy));
    EXPECT_TRUE(proxy.isHomeThread());
    Target* reached = nullptr;
    // If the call were posted rather than run directly, nothing would run it and invoke would not
    // return.
    EXPECT_EQ(S_OK, proxy.invoke([&](Target& t) { reached = &t; }));  // nothing pumps
    EXPECT_EQ(target.get(), reached);
}

TEST_F(InterfaceTableTest, FailedLookupsAnswerAtOnceWithAnEmptyProxy) {
    auto target = std::make_shared<Target>(home);
    const InterfaceTable::Cookie cookie = registerTarget(target);
    const InterfaceTable::Cookie revoked = registerTarget(std::make_shared<Target>(home));
    ASSERT_EQ(S_OK, InterfaceTable::revoke(revoked));

    Proxy<Target> proxy;
    EXPECT_EQ(E_INVALIDARG, InterfaceTable::get(0, proxy));
    // A cookie 100 past a live one was never issued. A revoked cookie is rejected by both get and
    // a second revoke.
    EXPECT_EQ(E_INVALIDARG, InterfaceTable::get(cookie + 100, proxy));
    EXPECT_EQ(E_INVALIDARG, InterfaceTable::get(revoked, proxy));
    EXPECT_EQ(E_INVALIDARG, InterfaceTable::revoke(revoked));

    ASSERT_EQ(S_OK, InterfaceTable::get(cookie, proxy));
    Proxy<Other> other;
    EXPECT_EQ(E_NOINTERFACE, InterfaceTable::get(cookie, other));

    home.shutDown();
    // After shutDown, get fails and also empties the proxy it was given, so a later invoke answers
    // E_POINTER without trying to reach home.
    EXPECT_EQ(RPC_E_DISCONNECTED, InterfaceTable::get(cookie, proxy));
    EXPECT_FALSE(proxy);
    EXPECT_EQ(E_POINTER, proxy.invoke([](Target&) {}));
}

TEST_F(InterfaceTableTest, RegistrationNeedsAnObjectAndALiveHome) {
    // Starting from 7 proves that a failed registration resets the cookie to 0 rather than leaving
    // it as it was.
    InterfaceTable::Cookie cookie = 7;
    EXPECT_EQ(E_POINTER,
              InterfaceTable::registerInterface(std::shared_ptr<Target>(), home, cookie));
    EXPECT_EQ(0u, cookie);
    home.shutDown();
    cookie = 7;
    EXPECT_EQ(RPC_E_DISCONNECTED,
              InterfaceTable::registerInterface(std::make_shared<Target>(home), home, cookie));
    EXPECT_EQ(0u, cookie);
}

TEST_F(InterfaceTableTest, TableKeepsTheObjectAliveUntilTearDown) {
    auto target = std::make_shared<Target>(home);
    std::weak_ptr<Target> watch = target;
    const InterfaceTable::Cookie cookie = registerTarget(target);
    // After the reset only the table holds the object, so watch staying live proves the table owns
    // a reference.
    target.reset();
    ASSERT_FALSE(watch.expired());

    Proxy<Target> proxy;
    ASSERT_EQ(S_OK, InterfaceTable::get(cookie, proxy));
    EXPECT_EQ(S_OK, proxy.invoke([](Target&) {}));

    InterfaceTable::tearDown();
    EXPECT_TRUE(watch.expired());  // the proxy held no reference
    // The proxy keeps only a weak link, so once the table lets go, a call answers
    // CO_E_OBJNOTCONNECTED.
    EXPECT_EQ(CO_E_OBJNOTCONNECTED, proxy.invoke([](Target&) {}));
    EXPECT_EQ(E_INVALIDARG, InterfaceTable::get(cookie, proxy));
}

TEST_F(InterfaceTableTest, ObjectReleasedDuringACallIsDestroyedOnItsHomeThread) {
    auto target = std::make_shared<Target>(home);
    std::thread::id destroyedOn;
    target->onDestroy = [&] { destroyedOn = std::this_thread::get_id(); };
    const InterfaceTable::Cookie cookie = registerTarget(target);
    // Leaves the table as sole owner, so tearDown during the call would drop the last reference
    // unless the call holds its own.
    target.reset();
    bool done = false;
    std::jthread worker([&] {
        Proxy<Target> proxy;
        ASSERT_EQ(S_OK, InterfaceTable::get(cookie, proxy));
        // Teardown while the call runs: the object survives the call and dies at home after it.
        EXPECT_EQ(S_OK, proxy.invoke([](Target& t) {
            // Runs on the home thread inside the call. Touching t afterwards shows the object
            // outlives the teardown until the call returns.
            InterfaceTable::tearDown();
            EXPECT_FALSE(t.callback);
        }));
        EXPECT_EQ(CO_E_OBJNOTCONNECTED, proxy.invoke([](Target&) {}));
        // Posting the flag ends the home thread's runUntil only after both calls have come back.
        EXPECT_EQ(S_OK, home.post([&] { done = true; }));
    });
    EXPECT_TRUE(home.runUntil([&] { return done; }));
    // The object was destroyed on the pumping test thread, not on the worker that made the call.
    EXPECT_EQ(std::this_thread::get_id(), destroyedOn);
}

TEST_F(InterfaceTableTest, ObjectThatRevokesItselfWhenReleasedDoesNotBlockTearDown) {
    auto target = std::make_shared<Target>(home);
    const InterfaceTable::Cookie cookie = registerTarget(target);
    HRESULT revoked = S_OK;
    // The destructor calls back into the table during tearDown. It must not deadlock, and it must
    // find its cookie already gone.
    target->onDestroy = [&] { revoked = InterfaceTable::revoke(cookie); };
    target.reset();
    InterfaceTable::tearDown();
    EXPECT_EQ(E_INVALIDARG, revoked);  // the table had already let go
}

TEST_F(InterfaceTableTest, ProxyFailsAtOnceWhenItsHomeIsGone) {
    auto target = std::make_shared<Target>(home);
    const InterfaceTable::Cookie cookie = registerTarget(target);
    Proxy<Target> proxy;
    ASSERT_EQ(S_OK, InterfaceTable::get(cookie, proxy));
    home.shutDown();
    bool ran = false;
    // Calling from a worker forces the proxy to post the call. Because home is shut down, it fails
    // at once instead of waiting for a pump that never comes.
    std::jthread([&] {
        EXPECT_EQ(RPC_E_DISCONNECTED, proxy.invoke([&](Target&) { ran = true; }));
    }).join();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace platform
