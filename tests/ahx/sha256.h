// A small SHA-256 for comparing rendered output with stored digests.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

class Sha256 {
  public:
    Sha256();
    void add(const void *data, size_t length);
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string hex();

  private:
    void compress(const uint8_t *chunk);
    uint32_t state_[8];
    uint8_t pending_[64];
    size_t pending_length_;
    uint64_t total_length_;
};
