// Semaphores: counts and refusals, the queue's order, deletion, timeouts, and
// waits of threads inside and outside the kernel.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/services/host_clock.h"
#include "host/services/host_thread.h"
#include "host/services/kernel.h"
#include "sce/errors.h"
#include "sce/thread.h"

namespace {

using std::chrono::milliseconds;

// The semaphore a thread waits on, or -1.
SceUID waits_on(SceUID thread) {
    SceKernelThreadInfo info;
    memset(&info, 0, sizeof info);
    info.size = sizeof info;
    if (sceKernelReferThreadStatus(thread, &info) < 0) return -1;
    return info.status == PSP_THREAD_WAITING && info.waitType == PSP_WAIT_SEMA ? info.waitId : -1;
}

// What each waiter thread asks for, and where it writes what it got.
struct Waiter {
    SceUID sema;
    int count;
    SceUInt timeout;             // microseconds; 0 waits untimed
    std::atomic<int> result{1};  // 1 while it waits
};

int wait_entry(SceSize, void *argp) {
    Waiter *waiter = *static_cast<Waiter **>(argp);
    SceUInt timeout = waiter->timeout;
    int result = sceKernelWaitSema(waiter->sema, waiter->count, timeout ? &timeout : nullptr);
    waiter->result.store(result);
    return 0;
}

// Starts a kernel thread that waits as told, and returns once it waits
// (unless told not to look).
SceUID start_waiter(Waiter *waiter, int priority = 30, bool until_waiting = true) {
    SceUID thread = sceKernelCreateThread("waiter", wait_entry, priority, 0x4000, 0, nullptr);
    if (thread < 0 || sceKernelStartThread(thread, sizeof waiter, &waiter) < 0) return -1;
    if (!until_waiting) return thread;
    for (int i = 0; i < 2000 && waits_on(thread) != waiter->sema; i++)
        std::this_thread::sleep_for(milliseconds(1));
    return thread;
}

bool still_waiting(const Waiter &waiter) {
    std::this_thread::sleep_for(milliseconds(20));
    return waiter.result.load() == 1;
}

bool finished(const Waiter &waiter) {
    for (int i = 0; i < 2000 && waiter.result.load() == 1; i++)
        std::this_thread::sleep_for(milliseconds(1));
    return waiter.result.load() != 1;
}

TEST(Semaphores, CountsAreCheckedAndAPresentCountIsTakenAtOnce) {
    EXPECT_EQ(sceKernelCreateSema(nullptr, 0, 0, 1, nullptr), SCE_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_EQ(sceKernelCreateSema("s", 0x1, 0, 1, nullptr), SCE_ERROR_ILLEGAL_ATTRIBUTE);
    EXPECT_EQ(sceKernelCreateSema("s", 0, 0, 0, nullptr), SCE_ERROR_ILLEGAL_COUNT);
    EXPECT_EQ(sceKernelCreateSema("s", 0, -1, 1, nullptr), SCE_ERROR_ILLEGAL_COUNT);
    EXPECT_EQ(sceKernelCreateSema("s", 0, 3, 2, nullptr), SCE_ERROR_ILLEGAL_COUNT);

    SceUID sema = sceKernelCreateSema("s", PSP_SEMA_ATTR_FIFO, 2, 3, nullptr);
    ASSERT_GT(sema, 0);
    EXPECT_EQ(sceKernelWaitSema(sema, 4, nullptr), SCE_ERROR_ILLEGAL_COUNT);  // above the maximum
    EXPECT_EQ(sceKernelWaitSema(sema, 0, nullptr), SCE_ERROR_ILLEGAL_COUNT);
    EXPECT_EQ(sceKernelWaitSema(sema, 2, nullptr), 0);  // both units, from a thread of the test's
    EXPECT_EQ(sceKernelSignalSema(sema, 0), SCE_ERROR_ILLEGAL_COUNT);
    EXPECT_EQ(sceKernelSignalSema(sema, 3), 0);
    EXPECT_EQ(sceKernelSignalSema(sema, 1), SCE_ERROR_SEMA_OVERFLOW);
    EXPECT_EQ(sceKernelWaitSema(sema, 3, nullptr), 0);
    EXPECT_EQ(sceKernelDeleteSema(sema), 0);
    EXPECT_EQ(sceKernelWaitSema(sema, 1, nullptr), SCE_ERROR_UNKNOWN_SEMA);
    EXPECT_EQ(sceKernelSignalSema(sema, 1), SCE_ERROR_UNKNOWN_SEMA);
    EXPECT_EQ(sceKernelDeleteSema(sema), SCE_ERROR_UNKNOWN_SEMA);
}

TEST(Semaphores, WaitersAreGrantedInArrivalOrderAndTheHeadHoldsBackThoseBehind) {
    SceUID sema = sceKernelCreateSema("fifo", PSP_SEMA_ATTR_FIFO, 0, 5, nullptr);
    ASSERT_GT(sema, 0);
    Waiter first = {sema, 2, 0}, second = {sema, 1, 0};
    ASSERT_GE(start_waiter(&first), 0);
    ASSERT_GE(start_waiter(&second), 0);
    ASSERT_EQ(sceKernelSignalSema(sema, 1), 0);
    // One unit is there, but the head wants two: nobody goes yet.
    EXPECT_TRUE(still_waiting(first));
    EXPECT_TRUE(still_waiting(second));
    // A newcomer queues behind them although the count would cover it.
    Waiter late = {sema, 1, 0};
    std::thread newcomer([&] { late.result.store(sceKernelWaitSema(sema, 1, nullptr)); });
    EXPECT_TRUE(still_waiting(late));
    ASSERT_EQ(sceKernelSignalSema(sema, 1), 0);
    ASSERT_TRUE(finished(first));
    EXPECT_EQ(first.result.load(), 0);
    EXPECT_TRUE(still_waiting(second));
    ASSERT_EQ(sceKernelSignalSema(sema, 2), 0);
    ASSERT_TRUE(finished(second));
    ASSERT_TRUE(finished(late));
    newcomer.join();
    EXPECT_EQ(second.result.load(), 0);
    EXPECT_EQ(late.result.load(), 0);
    EXPECT_EQ(sceKernelDeleteSema(sema), 0);
}

TEST(Semaphores, APrioritySemaphoreGrantsTheMostUrgentWaiterFirst) {
    SceUID sema = sceKernelCreateSema("urgent", PSP_SEMA_ATTR_PRIORITY, 0, 2, nullptr);
    ASSERT_GT(sema, 0);
    Waiter relaxed = {sema, 1, 0}, urgent = {sema, 1, 0};
    ASSERT_GE(start_waiter(&relaxed, 40), 0);
    ASSERT_GE(start_waiter(&urgent, 20), 0);
    ASSERT_EQ(sceKernelSignalSema(sema, 1), 0);
    ASSERT_TRUE(finished(urgent));
    EXPECT_TRUE(still_waiting(relaxed));
    ASSERT_EQ(sceKernelSignalSema(sema, 1), 0);
    ASSERT_TRUE(finished(relaxed));
    EXPECT_EQ(sceKernelDeleteSema(sema), 0);
}

TEST(Semaphores, DeletingOneReleasesEveryWaiterWithAnError) {
    SceUID sema = sceKernelCreateSema("doomed", 0, 0, 1, nullptr);
    ASSERT_GT(sema, 0);
    Waiter inside = {sema, 1, 0};
    ASSERT_GE(start_waiter(&inside), 0);
    std::atomic<int> outside{1};
    std::thread foreign([&] { outside.store(sceKernelWaitSema(sema, 1, nullptr)); });
    std::this_thread::sleep_for(milliseconds(20));
    ASSERT_EQ(sceKernelDeleteSema(sema), 0);
    ASSERT_TRUE(finished(inside));
    foreign.join();
    EXPECT_EQ(inside.result.load(), SCE_ERROR_WAIT_DELETE);
    EXPECT_EQ(outside.load(), SCE_ERROR_WAIT_DELETE);
}

TEST(Semaphores, ATimedOutHeadLeavesTheQueueToThoseBehind) {
    SceUID sema = sceKernelCreateSema("timed", 0, 0, 2, nullptr);
    ASSERT_GT(sema, 0);
    // From a thread outside the kernel: the whole timeout, then the error.
    SceUInt timeout = 30000;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sceKernelWaitSema(sema, 1, &timeout), SCE_ERROR_WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(30));
    EXPECT_EQ(timeout, 0u);

    Waiter head = {sema, 2, 50000}, behind = {sema, 1, 0};
    ASSERT_GE(start_waiter(&head), 0);
    ASSERT_GE(start_waiter(&behind), 0);
    ASSERT_EQ(sceKernelSignalSema(sema, 1), 0);
    ASSERT_TRUE(finished(head));
    EXPECT_EQ(head.result.load(), SCE_ERROR_WAIT_TIMEOUT);
    ASSERT_TRUE(finished(behind));  // the unit waiting behind the head
    EXPECT_EQ(behind.result.load(), 0);

    // A grant within the timeout reports the time left.
    std::thread signaller([&] {
        std::this_thread::sleep_for(milliseconds(10));
        sceKernelSignalSema(sema, 1);
    });
    timeout = 5000000;
    EXPECT_EQ(sceKernelWaitSema(sema, 1, &timeout), 0);
    signaller.join();
    EXPECT_GT(timeout, 0u);
    EXPECT_LT(timeout, 5000000u);
    EXPECT_EQ(sceKernelDeleteSema(sema), 0);
}

// On the virtual clock a timed wait of a kernel thread costs virtual time, not real time.
TEST(Semaphores, ATimedWaitMovesTheVirtualClockOn) {
    host_clock_set_mode(HOST_CLOCK_VIRTUAL);
    SceUID sema = sceKernelCreateSema("virtual", 0, 0, 1, nullptr);
    ASSERT_GT(sema, 0);
    uint64_t before = host_clock_microseconds();
    auto start = std::chrono::steady_clock::now();
    Waiter waiter = {sema, 1, 2000000};
    ASSERT_GE(start_waiter(&waiter, 30, false), 0);
    ASSERT_TRUE(finished(waiter));
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1000));
    EXPECT_EQ(waiter.result.load(), SCE_ERROR_WAIT_TIMEOUT);
    EXPECT_GE(host_clock_microseconds() - before, 2000000u);
    host_clock_set_mode(HOST_CLOCK_REAL);
    EXPECT_EQ(sceKernelDeleteSema(sema), 0);
}

// A waiting thread that is terminated is no longer in the queue.
TEST(Semaphores, ATerminatedWaiterLeavesTheQueue) {
    SceUID sema = sceKernelCreateSema("left", 0, 0, 1, nullptr);
    ASSERT_GT(sema, 0);
    Waiter gone = {sema, 1, 0};
    SceUID thread = start_waiter(&gone);
    ASSERT_GE(thread, 0);
    ASSERT_EQ(sceKernelTerminateDeleteThread(thread), 0);
    for (int i = 0; i < 2000 && host_thread_running(thread); i++)
        std::this_thread::sleep_for(milliseconds(1));
    ASSERT_FALSE(host_thread_running(thread));
    // The unit is not handed to the gone thread: the next waiter takes it at once.
    ASSERT_EQ(sceKernelSignalSema(sema, 1), 0);
    SceUInt timeout = 1000;
    EXPECT_EQ(sceKernelWaitSema(sema, 1, &timeout), 0);
    EXPECT_EQ(gone.result.load(), 1);
    EXPECT_EQ(sceKernelDeleteSema(sema), 0);
}

}  // namespace
