#include <gtest/gtest.h>
TEST(TextOps, Placeholder) { SUCCEED(); }
