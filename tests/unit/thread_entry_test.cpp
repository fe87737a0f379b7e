// No exception leaves a thread of the client: each kind of thread reports it and the process carries on.

#include "connection/relay_choice.h"
#include "core/background_task.h"
#include "core/net/io_runtime.h"
#include "support/log_capture.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace tarnwick {
namespace {

TEST(ThreadEntry, ABackgroundTaskThatThrowsEndsAloneAndIsReported) {
    testing::LogCapture log;
    BackgroundTask task("test monitor");
    ASSERT_TRUE(task.start([](std::stop_token) { throw std::runtime_error("monitor broke"); }));
    while (task.running()) std::this_thread::yield();
    ASSERT_TRUE(task.lastFailure());
    // The recorded message joins the task's name and the exception's text.
    EXPECT_EQ(task.lastFailure()->message, "test monitor failed: monitor broke");
    EXPECT_TRUE(log.contains("[THREAD] test monitor failed: monitor broke"));

    // The owner can start the next task as usual.
    std::promise<void> ran;
    // The same BackgroundTask object starts again after a failure, and the promise proves the new
    // body ran.
    ASSERT_TRUE(task.start([&](std::stop_token) { ran.set_value(); }));
    ran.get_future().get();
}

TEST(ThreadEntry, IoAndBlockingThreadsOutliveAHandlerThatThrows) {
    testing::LogCapture log;
    IoRuntime runtime(1, 1);
    // For each pool, a throwing job is queued first and then one that fulfils the promise;
    // reaching get() shows the pool kept running after the throw.
    for (bool blocking : {false, true}) {
        SCOPED_TRACE(blocking ? "blocking pool" : "I/O thread");
        std::promise<void> after;
        auto thrower = [] { throw std::logic_error("handler broke"); };
        auto next = [&] { after.set_value(); };
        if (blocking) {
            runtime.runBlocking(thrower);
            runtime.runBlocking(next);
        } else {
            boost::asio::post(runtime.io(), thrower);
            boost::asio::post(runtime.io(), next);
        }
        // Blocks until next has run; a pool that died with the exception would hang here instead.
        after.get_future().get();
    }
    // The I/O and blocking pools report under different labels, both ending in the exception's
    // text.
    EXPECT_TRUE(log.contains("[THREAD] I/O thread failed: handler broke"));
    EXPECT_TRUE(log.contains("[THREAD] blocking work failed: handler broke"));
}

TEST(ThreadEntry, ARelayProbeThatThrowsIsThatRelaysError) {
    auto relay = [](std::string id) {
        APIProxyInfo info;
        info.ProxyID = id;
        info.IPAddress = id;
        info.Port = 7000;
        info.Status = "online";
        return info;
    };
    RttProbe probe = [](const std::string& host, int, std::chrono::milliseconds) -> Result<std::chrono::nanoseconds> {
        // Only the "broken" host throws; every other probe measures 5 ms.
        if (host == "broken") throw std::runtime_error("probe broke");
        return std::chrono::nanoseconds(std::chrono::milliseconds(5));
    };
    auto results = probeQuickConnectProxies({relay("broken"), relay("fine")}, QuickConnectProbeConfig{}, probe);
    ASSERT_TRUE(results) << results.errorText();
    ASSERT_EQ(results->size(), 2u);
    // The working relay sorts first with 3 successful attempts under the default probe config.
    EXPECT_EQ(results->at(0).Proxy.ProxyID, "fine");
    EXPECT_EQ(results->at(0).SuccessfulAttempts, 3);
    EXPECT_EQ(results->at(1).Proxy.ProxyID, "broken");
    EXPECT_EQ(results->at(1).SuccessfulAttempts, 0);
    // The throwing relay is kept in the results with 0 attempts and an error built from the
    // exception, instead of failing the whole probe.
    EXPECT_EQ(results->at(1).Error, "relay probe failed: probe broke");
}

}  // namespace
}  // namespace tarnwick
