// Threads: start arguments, ending and deleting, termination, the exit callback.
#include "sce/thread.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/services/host_clock.h"
#include "host/services/host_thread.h"
#include "sce/display.h"
#include "sce/errors.h"

namespace {

// Polls at 1 ms steps for about two seconds, so a thread that hangs fails the test instead of
// blocking it. The state is read once more after the loop, so an end during the last sleep still
// counts.
bool wait_for_end(SceUID thread) {
    for (int i = 0; i < 2000 && host_thread_running(thread); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !host_thread_running(thread);
}

struct SeenArguments {
    SceSize length;
    const void *pointer;
    char text[16];
};
// Written by the thread without a lock, so the test reads it only after wait_for_end has returned
// true.
SeenArguments seen;

int record_arguments(SceSize arglen, void *argp) {
    // Read late: by now the caller has wiped its own buffer.
    sceKernelDelayThread(20000);
    seen.length = arglen;
    seen.pointer = argp;
    // The bound keeps a longer block inside text; the 6 bytes sent here bring "hello" with its
    // terminator.
    memcpy(seen.text, argp, std::min<SceSize>(arglen, sizeof seen.text));
    return 0;
}

TEST(Threads, EntryGetsItsOwnCopyOfTheArgumentBlock) {
    char buffer[16] = "hello";
    SceUID thread = sceKernelCreateThread("args", record_arguments, 30, 0x4000, 0, nullptr);
    ASSERT_GE(thread, 0);
    ASSERT_EQ(sceKernelStartThread(thread, 6, buffer), 0);
    // Wiped while the thread is still in its 20 ms delay: an entry handed this very buffer would
    // then copy zeros instead of "hello".
    memset(buffer, 0, sizeof buffer);
    ASSERT_TRUE(wait_for_end(thread));
    EXPECT_EQ(seen.length, 6u);
    EXPECT_NE(seen.pointer, buffer);
    EXPECT_STREQ(seen.text, "hello");
    EXPECT_EQ(sceKernelDeleteThread(thread), 0);
}

std::atomic<bool> release_worker{false};
std::atomic<bool> after_exit{false};

// Stays alive until release_worker is set, which gives the test a started thread to try the
// refused calls on.
int exit_from_inside(SceSize, void *) {
    while (!release_worker.load()) sceKernelDelayThread(1000);
    sceKernelExitThread(3);
    after_exit.store(true);  // never reached
    return 0;
}

// The state sceKernelReferThreadStatus reports, or its error.
int thread_status(SceUID thread) {
    SceKernelThreadInfo info;
    memset(&info, 0, sizeof info);
    info.size = sizeof info;
    int result = sceKernelReferThreadStatus(thread, &info);
    // Errors are negative, so one return value carries either kind and callers can compare it with
    // a status or an error code.
    return result < 0 ? result : info.status;
}

TEST(Threads, ExitEndsTheThreadWhichIsDeletedOnlyOnceDormant) {
    SceUID thread = sceKernelCreateThread("exit", exit_from_inside, 30, 0x4000, 0, nullptr);
    ASSERT_GE(thread, 0);
    // A thread created but not yet started reports the same status as one that has ended, as
    // checked again further down.
    EXPECT_EQ(thread_status(thread), PSP_THREAD_STOPPED);
    ASSERT_EQ(sceKernelStartThread(thread, 0, nullptr), 0);
    EXPECT_EQ(sceKernelStartThread(thread, 0, nullptr), SCE_ERROR_THREAD_NOT_DORMANT);
    EXPECT_EQ(sceKernelDeleteThread(thread), SCE_ERROR_THREAD_NOT_DORMANT);
    int status = thread_status(thread);
    // The worker alternates between testing the flag and a 1 ms delay, so either state may be
    // caught.
    EXPECT_TRUE(status == PSP_THREAD_READY || status == PSP_THREAD_WAITING) << status;
    release_worker.store(true);
    ASSERT_TRUE(wait_for_end(thread));
    EXPECT_FALSE(after_exit.load());
    EXPECT_EQ(thread_status(thread), PSP_THREAD_STOPPED);
    EXPECT_EQ(sceKernelDeleteThread(thread), 0);
    EXPECT_EQ(sceKernelDeleteThread(thread), SCE_ERROR_UNKNOWN_THREAD);
    EXPECT_EQ(thread_status(thread), SCE_ERROR_UNKNOWN_THREAD);
    // The id is already unknown here, yet the null pointer decides the error: the argument is
    // expected to be checked first.
    EXPECT_EQ(sceKernelReferThreadStatus(thread, nullptr), SCE_ERROR_ILLEGAL_ARGUMENT);
}

int sleep_forever(SceSize, void *) {
    sceKernelSleepThread();
    return 0;
}

TEST(Threads, TerminateDeleteEndsASleepingThread) {
    SceUID thread = sceKernelCreateThread("sleeper", sleep_forever, 30, 0x4000, 0, nullptr);
    ASSERT_GE(thread, 0);
    ASSERT_EQ(sceKernelStartThread(thread, 0, nullptr), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(host_thread_running(thread));
    // Ends and deletes in one call, which is why the later delete finds no such thread.
    EXPECT_EQ(sceKernelTerminateDeleteThread(thread), 0);
    ASSERT_TRUE(wait_for_end(thread));
    EXPECT_EQ(sceKernelDeleteThread(thread), SCE_ERROR_UNKNOWN_THREAD);
}

TEST(Threads, CreationChecksItsArguments) {
    // Each creation spoils one argument: the name, the entry, the priority, then the stack size.
    // Only the sign of the result is checked, not the exact code.
    EXPECT_LT(sceKernelCreateThread(nullptr, sleep_forever, 30, 0x4000, 0, nullptr), 0);
    EXPECT_LT(sceKernelCreateThread("t", nullptr, 30, 0x4000, 0, nullptr), 0);
    EXPECT_LT(sceKernelCreateThread("t", sleep_forever, 0, 0x4000, 0, nullptr), 0);
    EXPECT_LT(sceKernelCreateThread("t", sleep_forever, 30, 16, 0, nullptr), 0);
    EXPECT_EQ(sceKernelStartThread(0x7FFFFFF, 0, nullptr), SCE_ERROR_UNKNOWN_THREAD);
    // Not a host thread: there is nothing to end.
    EXPECT_EQ(sceKernelExitThread(0), SCE_ERROR_UNKNOWN_THREAD);
}

// Both start at -1, meaning not yet; thread ids are not negative, so the test polls for a value of
// 0 or more.
std::atomic<SceUID> callback_ran_on{-1};
std::atomic<SceUID> callback_owner{-1};

int note_exit_request(int, int, void *) {
    callback_ran_on.store(sceKernelGetThreadId());
    return 0;
}

int exit_request_waiter(SceSize, void *) {
    int callback = sceKernelCreateCallback("Exit Callback", note_exit_request, nullptr);
    sceKernelRegisterExitCallback(callback);
    callback_owner.store(sceKernelGetThreadId());  // only now may the request come
    // The CB form of the sleep lets callbacks run on this thread while it sleeps; a plain sleep
    // would not deliver the request.
    sceKernelSleepThreadCB();
    return 0;
}

TEST(Threads, ExitRequestRunsTheCallbackOnTheThreadThatCreatedIt) {
    SceUID thread =
        sceKernelCreateThread("update_thread", exit_request_waiter, 17, 4000, 0, nullptr);
    ASSERT_GE(thread, 0);
    ASSERT_EQ(sceKernelStartThread(thread, 0, nullptr), 0);
    while (callback_owner.load() < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The owner is published just before the thread goes to sleep, so this pause gives it time to
    // get there.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    host_raise_exit_request();
    for (int i = 0; i < 2000 && callback_ran_on.load() < 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // If the callback never ran, the loop gives up after about two seconds and the value is still
    // -1, which fails here.
    EXPECT_EQ(callback_ran_on.load(), thread);
    EXPECT_TRUE(host_thread_running(thread));  // back asleep, waiting for more
    EXPECT_EQ(sceKernelRegisterExitCallback(-5), SCE_ERROR_ILLEGAL_ARGUMENT);
}

// Tools that drive codecs from their own thread (the fuzzers) run on the
// virtual clock so that a codec's pauses for the screen cost no real time.
TEST(Threads, WaitsOfAThreadOutsideTheKernelPassAtOnceOnTheVirtualClock) {
    host_clock_set_mode(HOST_CLOCK_VIRTUAL);
    // The steady clock measures real time whatever the host clock's mode, so a 2 s delay that
    // really slept would exceed the 500 ms limit.
    auto start = std::chrono::steady_clock::now();
    sceKernelDelayThread(2000000);
    sceDisplayWaitVblankStart();
    auto waited = std::chrono::steady_clock::now() - start;
    // Put back before the check, so that a failure cannot leave the virtual clock on for later
    // tests.
    host_clock_set_mode(HOST_CLOCK_REAL);
    EXPECT_LT(waited, std::chrono::milliseconds(500));
}

}  // namespace
