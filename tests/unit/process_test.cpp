// A waited child and a stop request (Ctrl-C) that comes before the wait
// blocks: the wait must still give up, and the child's group end.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>

#include "platform/process.h"
#include "platform/stop.h"

namespace kiv::os {
namespace {

TEST(Process, StopRequestedBeforeTheWaitEndsIt) {
    // With no stream to pump, the wait is the first thing that could see
    // the request; no signal will come to interrupt it.
    void (*raise)() = raise_stop;
    raise_stop = nullptr;
    stop_requested.store(true);
    ProcessRequest request;
    request.argv = {"sleep", "60"};
    request.wait = true;
    auto waited = std::async(std::launch::async, [&] { return run_process(request); });
    bool ended = waited.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    stop_requested.store(false);
    raise_stop = raise;
    ASSERT_TRUE(ended) << "the wait did not see the stop request";
    ProcessResult result = waited.get();
    EXPECT_TRUE(result.launched);
    // A stopped wait answers the child's id, its group being ended.
    ASSERT_GT(result.code, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::kill(result.code, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(::kill(result.code, 0), 0) << "the stopped child still runs";
}

} // namespace
} // namespace kiv::os
