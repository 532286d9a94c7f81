/*
 * Tests CDownloaderPartition, which carries messages between a page callback and download jobs
 * running on worker threads. ControlFixture supplies a control through createControl, the
 * recording page, the page's apartment to pump, post for the page's messages and sendFromJob for a
 * job's messages. The first group of tests checks delivery from workers: every message runs on the
 * page's thread, in each worker's order, gathered into one queued delivery, with a worker blocking
 * only once more than PageSender::kMostQueued messages are still waiting. Later tests cover
 * lifetime through the interface table, routing to the control created last, lost deliveries, the
 * single callback kept by recvMessage, refusal of calls from other threads, the host's site and
 * the object-safety options.
 */
#include "control/CDownloaderPartition.h"

#include <gtest/gtest.h>

#include <json/writer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "component/TaskMgr.h"
#include "control/PageSender.h"
#include "platform/InterfaceTable.h"
#include "src/Biz/Log.h"
#include "tests/control/ControlFixture.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestServer.h"

using platform::E_FAIL;
using platform::E_NOINTERFACE;
using platform::HRESULT;
using platform::RPC_E_WRONG_THREAD;
using platform::S_OK;

namespace {

using CDownloaderPartitionTest = ControlFixture;

// Three workers each send 150 numbered messages at the same time. Once all three report settled,
// the recorded messages must hold each worker's seq values 0 through 149 in order, though the
// three workers' messages may interleave in any way.
TEST_F(CDownloaderPartitionTest, WorkersDeliverOnThePageThreadInTheOrderEachSent) {
    constexpr int kWorkers = 3;
    constexpr int kPerWorker = 150;
    auto control = createControl();
    // The callback counts per worker by the message's "worker" field. The counters are atomic
    // because the page's thread writes them while the workers read them.
    std::array<std::atomic<int>, kWorkers> delivered{};
    page->onMessage = [&](const Json::Value& message) { ++delivered[message["worker"].asUInt()]; };
    // A worker adds to settledEarly when settle returned before all 150 of its messages were
    // counted, so any nonzero value means settle returned too soon.
    std::atomic<int> settledEarly{0};
    std::atomic<int> settled{0};
    {
        // The jthreads join when this block ends, which is after runUntil returns, so every worker
        // has finished before the checks below.
        std::vector<std::jthread> workers;
        for (int worker = 0; worker < kWorkers; ++worker) {
            workers.emplace_back([&, worker] {
                for (int seq = 0; seq < kPerWorker; ++seq) {
                    sendFromJob("down_process", worker, seq);
                }
                // Once settled, every message this worker sent has reached the callback.
                TaskMgr::instance().settle();
                if (delivered[worker].load() != kPerWorker) {
                    ++settledEarly;
                }
                ++settled;
                apartment.post([] {});  // wakes the pump to see it
            });
        }
        // Queued deliveries run on this thread only while it pumps here. The pump stops once all
        // three workers have counted themselves settled.
        apartment.runUntil([&] { return settled.load() == kWorkers; });
    }
    EXPECT_EQ(0, settledEarly.load());
    EXPECT_EQ(0u, page->callsOffThePageThread());
    // nextSeq[w] is the seq expected next from worker w. For example, after worker 1's seq 0 and 1
    // it holds 2, so a seq 3 arriving before seq 2 fails. At the end, each entry must equal 150,
    // which shows no message was lost or repeated.
    std::array<int, kWorkers> nextSeq{};
    for (const Json::Value& message : page->messages()) {
        const auto worker = message["worker"].asUInt();
        EXPECT_EQ(nextSeq[worker]++, message["seq"].asInt()) << "worker " << worker;
        EXPECT_EQ("down_process", message["name"].asString());
    }
    EXPECT_EQ((std::array<int, kWorkers>{kPerWorker, kPerWorker, kPerWorker}), nextSeq);
}

// A worker hands its messages over and goes on; only when too many are still on their way does
// it wait for the page's thread, so a page that reads slowly holds the workers back instead of
// letting the messages pile up.
TEST_F(CDownloaderPartitionTest, AWorkerGoesOnWithoutThePageUntilTooManyMessagesWait) {
    auto control = createControl();
    std::atomic<bool> done{false};
    std::jthread worker([this, &done] {
        // The bound is <=, so seq runs from 0 through kMostQueued. That is one message more than
        // the limit allows to wait.
        for (int seq = 0; seq <= PageSender::kMostQueued; ++seq) {
            sendFromJob("down_process", 0, seq);
        }
        done = true;
        apartment.post([] {});  // wakes the pump to see it
    });
    // Every message joins one delivery while the page's thread is away; the worker's wait is the
    // second call in the queue.
    while (apartment.queued() < 2) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(done.load());

    // Pumping runs the delivery, which lets the blocked worker finish. The page must then hold all
    // kMostQueued + 1 messages, with none dropped.
    apartment.runUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(static_cast<std::size_t>(PageSender::kMostQueued) + 1, page->count());
}

// Workers do not take turns to deliver: what they hand over while the page's thread is away
// joins one delivery, and one wake of the page's thread serves them all in their order.
TEST_F(CDownloaderPartitionTest, WorkersWaitingTogetherAreServedInOneTurnOfThePage) {
    constexpr int kWorkers = 3;
    constexpr int kPerWorker = 4;
    auto control = createControl();
    {
        std::vector<std::jthread> workers;
        for (int worker = 0; worker < kWorkers; ++worker) {
            // Nothing pumps while these workers send, so all twelve messages are handed over
            // before the block joins the threads.
            workers.emplace_back([worker] {
                for (int seq = 0; seq < kPerWorker; ++seq) {
                    sendFromJob("down_process", worker, seq);
                }
            });
        }
    }
    // Twelve sends from three threads leave exactly one call in the page's apartment.
    EXPECT_EQ(1u, apartment.queued());

    apartment.runUntil([&] { return page->count() == kWorkers * kPerWorker; });
    EXPECT_EQ(0u, page->callsOffThePageThread());
    std::array<int, kWorkers> nextSeq{};
    for (const Json::Value& message : page->messages()) {
        // This is the same per-worker order check as in the first test, driven by a single turn of
        // the pump.
        EXPECT_EQ(nextSeq[message["worker"].asUInt()]++, message["seq"].asInt());
    }
}

// A reply the page's thread sends while it handles a worker's message must not wait for that
// worker.
TEST_F(CDownloaderPartitionTest, APageReplySentWhileAWorkerDeliveryRunsDoesNotDeadlock) {
    auto control = createControl();
    // When queue_end arrives, the callback posts init back to the control on the page's thread
    // while the job's delivery is still running. load_complete must follow queue_end directly.
    page->onMessage = [&](const Json::Value& message) {
        if (message["name"].asString() == "queue_end") {
            post(*control, R"({"name":"init","config":{"ThreadCount":2}})");
        }
    };
    std::jthread queueThread([] { sendFromJob("queue_end"); });
    // runUntil ends only once both messages are recorded, so a reply that waited on the worker
    // thread would hang here.
    apartment.runUntil([&] { return page->count() == 2; });
    queueThread.join();
    EXPECT_EQ((std::vector<std::string>{"queue_end", "load_complete"}), page->names());
}

TEST_F(CDownloaderPartitionTest, ACallbackThatStartsTheQueueWhileHandlingQueueEndGetsQueueBegin) {
    auto control = createControl();
    int queueEnds = 0;
    page->onMessage = [&](const Json::Value& message) {
        // The ++queueEnds == 1 check limits the restart to the first queue_end. Without it, each
        // queue_end would start another queue without end.
        if (message["name"].asString() == "queue_end" && ++queueEnds == 1) {
            post(*control, R"({"name":"start_queue"})");
        }
    };
    post(*control, R"({"name":"start_queue"})");
    pumpUntilIdle([&] { return queueEnds == 2; });
    // The second queue_begin must come after the first queue_end, meaning the two queue runs
    // follow each other and the second is not nested inside the first.
    EXPECT_EQ((std::vector<std::string>{"queue_begin", "queue_complete", "queue_end", "queue_begin",
                                        "queue_complete", "queue_end"}),
              page->names());
}

// This is a linear search over a copy of the recorded names.
bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The test's last owning pointer to the control goes away before the download finishes. The
// control must still be alive afterwards, every message must arrive on the page's thread, and the
// whole file must land in the temp folder.
TEST_F(CDownloaderPartitionTest, AJobReachesThePageThreadEvenAfterThePageLetGoOfTheControl) {
    const vantrel::test::TestServer server;
    const vantrel::test::TempDir dir;
    std::weak_ptr<CDownloaderPartition> weak;
    {
        auto control = createControl();
        weak = control;
        // The JSON is built with jsoncpp and written out, so the temp path and the server URL are
        // escaped properly inside the message.
        Json::Value init;
        init["name"] = "init";
        init["config"]["Folder"] = dir.path();
        post(*control, Json::writeString(Json::StreamWriterBuilder(), init));
        Json::Value add;
        add["name"] = "add_file";
        add["id"] = 1;
        // The size written in this path matches the 300000 bytes that the file must hold at the
        // end.
        add["fileUrl"] = server.url("/file/300000/big.bin");
        post(*control, Json::writeString(Json::StreamWriterBuilder(), add));
        post(*control, R"({"name":"start_queue"})");
    }
    pumpUntilIdle([&] { return contains(page->names(), "queue_end"); });

    EXPECT_FALSE(weak.expired());
    const std::vector<std::string> names = page->names();
    ASSERT_GE(names.size(), 4u);
    // init is answered with load_complete, so that name comes first, ahead of the queue's own
    // messages.
    EXPECT_EQ("load_complete", names.front());
    EXPECT_EQ("queue_begin", names[1]);
    EXPECT_TRUE(contains(names, "down_process"));
    EXPECT_TRUE(contains(names, "down_complete"));
    EXPECT_EQ("queue_end", names.back());
    EXPECT_EQ(0u, page->callsOffThePageThread());
    EXPECT_EQ(300000u, vantrel::test::readFile(dir.file("big.bin")).size());
}

// Records that it was asked; answers as cancelled.
class AskedChooser final : public FolderChooser {
public:
    // The folder argument is left untouched.
    bool choose(std::u16string&) override {
        ++asked;
        return false;
    }
    std::atomic<int> asked{0};
};

TEST_F(CDownloaderPartitionTest, EachMessageOfThePageReachesItsHandler) {
    const auto chooser = std::make_shared<AskedChooser>();
    auto control = createControl(chooser);
    // Each post goes to its own handler: init yields load_complete, open_folder asks the chooser,
    // and start_queue yields the queue messages.
    post(*control, R"({"name":"init","config":{"ThreadCount":2}})");
    post(*control, R"({"name":"open_folder"})");
    // A stopped waiting entry never runs: the queue runs dry at once.
    post(*control, R"({"name":"add_file","id":7,"fileUrl":"http://127.0.0.1:1/refused"})");
    post(*control, R"({"name":"stop_file","id":7})");
    post(*control, R"({"name":"start_queue"})");
    pumpUntilIdle([&] { return contains(page->names(), "queue_end"); });

    // open_folder asked the chooser exactly once. The list below shows no download message at all,
    // which confirms that stop_file took effect.
    EXPECT_EQ(1, chooser->asked.load());
    EXPECT_EQ(
        (std::vector<std::string>{"load_complete", "queue_begin", "queue_complete", "queue_end"}),
        page->names());
}

TEST_F(CDownloaderPartitionTest, CreationBindsTheOutletRegistersHandlersAndKeepsTheControlAlive) {
    // The shared pointer that createControl returns is a temporary, so only the weak pointer
    // remains in the test.
    std::weak_ptr<CDownloaderPartition> weak = createControl();
    // The page lets go of the control: the interface table still holds it.
    ASSERT_FALSE(weak.expired());

    // A job's message reaches the page, which shows the outlet was bound when the control was
    // created.
    std::jthread job([] { sendFromJob("down_process"); });
    apartment.runUntil([&] { return page->count() == 1; });
    job.join();
    // weak.lock() gives a temporary owner for the length of this post.
    post(*weak.lock(), R"({"name":"init","config":{"Cookie":"a=1"}})");
    EXPECT_EQ((std::vector<std::string>{"down_process", "load_complete"}), page->names());

    // tearDown drops the table's reference, which is the last one, so the weak pointer expires.
    platform::InterfaceTable::tearDown();
    EXPECT_TRUE(weak.expired());
}

TEST_F(CDownloaderPartitionTest, QueueMessagesGoToTheControlCreatedLast) {
    auto first = createControl();
    auto firstPage = page;
    // Replacing page before the second createControl gives the two controls separate recorders, so
    // each message's destination can be told apart.
    page = std::make_shared<RecordingPage>(apartment);
    auto second = createControl();

    std::jthread job([] { sendFromJob("down_complete"); });
    apartment.runUntil([&] { return page->count() == 1; });
    job.join();
    // Replies of "init" still go to the control that received it.
    post(*first, R"({"name":"init","config":{"FilePart":1}})");

    EXPECT_EQ((std::vector<std::string>{"down_complete"}), page->names());
    EXPECT_EQ((std::vector<std::string>{"load_complete"}), firstPage->names());
}

TEST_F(CDownloaderPartitionTest, ACreationThatCannotLiveLeavesTheOutletToTheLastControl) {
    auto control = createControl();
    platform::Apartment gone;
    gone.shutDown();
    // Creating a control on a shut-down apartment returns null. The earlier control keeps the
    // outlet, so a job's message still reaches it.
    EXPECT_EQ(nullptr, CDownloaderPartition::create(gone, nullptr));

    sendFromJob("queue_begin");  // on the page's thread: delivered at once
    EXPECT_EQ((std::vector<std::string>{"queue_begin"}), page->names());
}

// Without its registration, or once the page's apartment is gone, no delivery can reach the
// page: the message is lost with a diagnostic, and neither the page's thread nor a worker waits.
TEST_F(CDownloaderPartitionTest, AFailedLookupLosesTheMessageWithADiagnosticAndBlocksNobody) {
    const vantrel::test::TempDir dir;
    // Logging goes to a temp file, so the final check can find the diagnostic in the log as well
    // as on stderr.
    Biz::Log::instance().switchOn(true, dir.u16file("lost.log"));
    // Each case sets up a working control and then breaks the delivery path in one way.
    struct Case {
        const char* label;
        void (*breakTheRoad)(platform::Apartment& home);
    };
    const Case cases[] = {
        {"registration gone", [](platform::Apartment&) { platform::InterfaceTable::tearDown(); }},
        {"page's apartment shut down", [](platform::Apartment& home) { home.shutDown(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        platform::Apartment home;
        // The home apartment is never pumped, so any send that waited for it would hang this test.
        auto control = CDownloaderPartition::create(home, nullptr);
        ASSERT_NE(nullptr, control);
        ASSERT_EQ(S_OK, control->recvMessage(page));
        c.breakTheRoad(home);

        // stderr is captured around two sends, one from this thread and one from a fresh thread
        // that is joined at once. Both returning shows that neither waited.
        testing::internal::CaptureStderr();
        sendFromJob("down_process");
        std::jthread([] { sendFromJob("down_process"); }).join();  // nothing pumps meanwhile
        const std::string diagnostics = testing::internal::GetCapturedStderr();

        EXPECT_EQ(0u, page->count());
        const std::string line = "sendJson: 从全局GIT中获取指针失败\n";
        // Each lost send writes this line once, so the two sends give it twice.
        EXPECT_EQ(line + line, diagnostics);
        // The tearDown removes this case's registration before the next case creates its own
        // control.
        platform::InterfaceTable::tearDown();
    }
    EXPECT_NE(std::string::npos,
              vantrel::test::readFile(dir.file("lost.log")).find("从全局GIT中获取指针失败"));
}

TEST_F(CDownloaderPartitionTest, RecvMessageKeepsOneCallbackAndNullRemovesIt) {
    // This control has no page yet, and deliver calls sendJson on the page's thread, so each
    // message is handled before deliver returns.
    auto control = CDownloaderPartition::create(apartment, nullptr);
    ASSERT_NE(nullptr, control);
    const auto deliver = [&](const std::string& name) {
        Json::Value message;
        message["name"] = name;
        control->sendJson(message);
    };
    deliver("before_any_callback");

    auto first = std::make_shared<RecordingPage>(apartment);
    EXPECT_EQ(S_OK, control->recvMessage(first));
    // The count of 2 is the test's reference plus the control's. Registering the same callback
    // again keeps the count at 2.
    EXPECT_EQ(2, first.use_count());
    EXPECT_EQ(S_OK, control->recvMessage(first));
    EXPECT_EQ(2, first.use_count());
    deliver("to_first");

    auto second = std::make_shared<RecordingPage>(apartment);
    EXPECT_EQ(S_OK, control->recvMessage(second));
    // The second callback replaces the first, and the control releases its reference to the first.
    EXPECT_EQ(1, first.use_count());
    deliver("to_second");

    // Passing null clears the callback, so "to_nobody" is recorded by neither page.
    EXPECT_EQ(S_OK, control->recvMessage(nullptr));
    EXPECT_EQ(1, second.use_count());
    deliver("to_nobody");

    EXPECT_EQ((std::vector<std::string>{"to_first"}), first->names());
    EXPECT_EQ((std::vector<std::string>{"to_second"}), second->names());
}

TEST_F(CDownloaderPartitionTest, ACallbackThatFailsOrThrowsDoesNotStopLaterDeliveries) {
    auto control = createControl();
    std::vector<std::u16string> seen;
    // The callback fails on the first text, throws on the second and succeeds on the third.
    // FireRecvMessage still returns S_OK each time, and the third text still arrives.
    ASSERT_EQ(S_OK, control->recvMessage(
                        platform::makePageCallback([&](const std::u16string& text) -> HRESULT {
                            seen.push_back(text);
                            if (seen.size() == 1) {
                                return E_FAIL;
                            }
                            if (seen.size() == 2) {
                                throw std::runtime_error("script error");
                            }
                            return S_OK;
                        })));
    EXPECT_EQ(S_OK, control->FireRecvMessage(u"one"));
    EXPECT_EQ(S_OK, control->FireRecvMessage(u"two"));
    EXPECT_EQ(S_OK, control->FireRecvMessage(u"three"));
    EXPECT_EQ((std::vector<std::u16string>{u"one", u"two", u"three"}), seen);
}

TEST_F(CDownloaderPartitionTest, ACallbackThatRemovesItselfFinishesItsCall) {
    auto control = createControl();
    int callsFinished = 0;
    ASSERT_EQ(S_OK, control->recvMessage(platform::makePageCallback([&](const std::u16string&) {
        // Removing the callback inside its own call must not cut the call short: ++callsFinished
        // still runs. The second Fire then finds no callback.
        control->recvMessage(nullptr);  // the control held the only other reference
        ++callsFinished;
        return S_OK;
    })));
    EXPECT_EQ(S_OK, control->FireRecvMessage(u"bye"));
    EXPECT_EQ(S_OK, control->FireRecvMessage(u"nobody listens"));
    EXPECT_EQ(1, callsFinished);
}

TEST_F(CDownloaderPartitionTest, FireRecvMessageHandsThePagesOwnTextToItsCallback) {
    auto control = CDownloaderPartition::create(apartment, nullptr);
    ASSERT_NE(nullptr, control);
    const std::u16string text = u"{\"name\":\"echo\"}";
    EXPECT_EQ(S_OK, control->FireRecvMessage(text));  // no callback yet: nothing happens

    // The test stores the argument's address so it can compare identity instead of contents.
    const std::u16string* seen = nullptr;
    ASSERT_EQ(S_OK, control->recvMessage(platform::makePageCallback([&](const std::u16string& t) {
        seen = &t;
        return S_OK;
    })));
    EXPECT_EQ(S_OK, control->FireRecvMessage(text));
    EXPECT_EQ(&text, seen);  // the very string, not a copy
}

TEST_F(CDownloaderPartitionTest, ReportsItsVersion) {
    auto control = createControl();
    std::u16string version;
    EXPECT_EQ(S_OK, control->Version(version));
    EXPECT_EQ(u"1,2,56,31650", version);
}

TEST_F(CDownloaderPartitionTest, MembersOfThePageThreadRefuseOtherThreads) {
    auto control = createControl();
    // From another thread, Version succeeds and every other member is refused.
    std::jthread([&] {
        std::u16string version;
        EXPECT_EQ(S_OK, control->Version(version));
        EXPECT_EQ(RPC_E_WRONG_THREAD,
                  control->postMessage(u"{\"name\":\"init\",\"config\":{\"FilePart\":9}}"));
        EXPECT_EQ(RPC_E_WRONG_THREAD, control->FireRecvMessage(u"off the page's thread"));
        EXPECT_EQ(RPC_E_WRONG_THREAD, control->recvMessage(nullptr));
        EXPECT_EQ(RPC_E_WRONG_THREAD, control->SetSite(nullptr));
        std::shared_ptr<void> site;
        EXPECT_EQ(RPC_E_WRONG_THREAD, control->GetSite(typeid(IDownloaderPartition), site));
        std::uint32_t supported = 7;
        std::uint32_t enabled = 7;
        EXPECT_EQ(RPC_E_WRONG_THREAD, control->GetInterfaceSafetyOptions(
                                          typeid(IDownloaderPartition), supported, enabled));
        EXPECT_EQ(RPC_E_WRONG_THREAD,
                  control->SetInterfaceSafetyOptions(typeid(IDownloaderPartition), 1, 1));
    }).join();
    // None of the refused calls delivered anything. The callback set earlier is still in place, so
    // the refused recvMessage(nullptr) changed nothing.
    EXPECT_EQ(0u, page->count());
    EXPECT_EQ(S_OK, control->FireRecvMessage(u"{\"name\":\"still_set\"}"));
    EXPECT_EQ((std::vector<std::string>{"still_set"}), page->names());
}

// This empty type serves only as an interface identifier through typeid.
class Frame {};

// The site answers only a Frame query, and only with its own frame. Any other identifier gets
// E_NOINTERFACE.
class TestSite final : public ISite {
public:
    HRESULT QueryInterface(std::type_index iid, std::shared_ptr<void>& object) override {
        if (iid != typeid(Frame)) {
            return E_NOINTERFACE;
        }
        object = frame;
        return S_OK;
    }
    std::shared_ptr<Frame> frame = std::make_shared<Frame>();
};

TEST_F(CDownloaderPartitionTest, KeepsTheHostsSiteAndAsksItForInterfaces) {
    auto control = createControl();
    // object starts out non-null so the test can show that a failing GetSite clears it.
    std::shared_ptr<void> object = std::make_shared<int>(1);
    EXPECT_EQ(E_FAIL, control->GetSite(typeid(Frame), object));
    EXPECT_EQ(nullptr, object);

    auto site = std::make_shared<TestSite>();
    EXPECT_EQ(S_OK, control->SetSite(site));
    // The count of 2 shows the control keeps its own reference to the site.
    EXPECT_EQ(2, site.use_count());
    EXPECT_EQ(S_OK, control->GetSite(typeid(Frame), object));
    EXPECT_EQ(site->frame, object);
    // The site's E_NOINTERFACE passes through, and object is cleared again.
    EXPECT_EQ(E_NOINTERFACE, control->GetSite(typeid(int), object));
    EXPECT_EQ(nullptr, object);

    EXPECT_EQ(S_OK, control->SetSite(nullptr));
    // SetSite(nullptr) releases the control's reference to the site.
    EXPECT_EQ(1, site.use_count());
    EXPECT_EQ(E_FAIL, control->GetSite(typeid(Frame), object));
}

TEST_F(CDownloaderPartitionTest, SupportsOnlySafetyForUntrustedCallersOnItsOwnInterfaces) {
    struct Step {
        const char* label;
        std::type_index iid;
        std::uint32_t mask;
        std::uint32_t enabled;
        HRESULT result;
        std::uint32_t enabledAfter;
    };
    const std::type_index control = typeid(IDownloaderPartition);
    // The steps run in order on one control, and each checks the enabled state afterwards, so each
    // enabledAfter depends on the steps before it. For example, the step through IObjectWithSite
    // disables the option (0), and the last step sets it back to 1 with mask 1 and enabled 3.
    const Step steps[] = {
        {"enable for callers", control, 1, 1, S_OK, 1},
        {"empty mask keeps the set", typeid(IObjectSafety), 0, 0, S_OK, 1},
        {"safe for data is not supported", control, IObjectSafety::kSafeForUntrustedData,
         IObjectSafety::kSafeForUntrustedData, E_FAIL, 1},
        {"a mask naming both", control, 3, 1, E_FAIL, 1},
        {"another interface", typeid(Frame), 1, 0, E_NOINTERFACE, 1},
        {"disable through the site interface", typeid(IObjectWithSite), 1, 0, S_OK, 0},
        {"bits outside the mask are ignored", control, 1, 3, S_OK, 1},
    };
    auto target = createControl();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        EXPECT_EQ(step.result,
                  target->SetInterfaceSafetyOptions(step.iid, step.mask, step.enabled));
        std::uint32_t supported = 0;
        std::uint32_t enabled = 0;
        EXPECT_EQ(S_OK, target->GetInterfaceSafetyOptions(control, supported, enabled));
        EXPECT_EQ(IObjectSafety::kSafeForUntrustedCaller, supported);
        EXPECT_EQ(step.enabledAfter, enabled);
    }
    // The outputs start at 9 to show that a refused interface writes 0 into both.
    std::uint32_t supported = 9;
    std::uint32_t enabled = 9;
    EXPECT_EQ(E_NOINTERFACE, target->GetInterfaceSafetyOptions(typeid(Frame), supported, enabled));
    EXPECT_EQ(0u, supported);
    EXPECT_EQ(0u, enabled);
}

}  // namespace
