// The fault tests' common fixture: the tracks made once per build, or a skip
// when an encoder is missing.
#pragma once

#include <gtest/gtest.h>

#include "fault_fixtures.h"

class FaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fault_fixtures().ready) GTEST_SKIP() << "lame or oggenc missing: no fixtures";
    }
    const FaultFixtures &files = fault_fixtures();
};
