#include <gtest/gtest.h>

#include "support/Support.h"

TEST(Smoke, Builds) { SUCCEED(); }
