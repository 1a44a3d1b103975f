#include <gtest/gtest.h>
TEST(E2eSoak, Placeholder) {}
