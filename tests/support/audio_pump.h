// Channel 0's fill callback run block after block on a thread of its own, as
// the audio service's thread runs it, while the test's thread drives the codec.
#pragma once

#include <atomic>
#include <thread>

namespace fixtures {

class AudioThreadPump {
  public:
    AudioThreadPump();
    // Stops the thread after the block in progress and joins it.
    ~AudioThreadPump();
    AudioThreadPump(const AudioThreadPump &) = delete;
    AudioThreadPump &operator=(const AudioThreadPump &) = delete;

    // The blocks a bound callback has filled so far.
    long blocks() const { return filled.load(); }

  private:
    std::atomic<bool> running{true};
    std::atomic<long> filled{0};
    std::thread thread;
};

}  // namespace fixtures
