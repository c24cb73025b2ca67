/*
 * Checks that rounding sends halves away from zero, clamps beyond the int32 range, turns NaN into
 * 0, and snaps values to a step's multiples.
 */
#include "shell/Utilfunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(Rounding, HalvesAwayFromZero) {
  const struct {
    float x;
    std::int32_t expected;
  } cases[] = {{2.5f, 3}, {-2.5f, -3}, {2.4999f, 2}, {-2.4999f, -2}, {0.0f, 0}, {0.5f, 1},
               {-0.5f, -1}, {0.49999997f, 0}, {1e20f, std::numeric_limits<std::int32_t>::max()},
               {-1e20f, std::numeric_limits<std::int32_t>::min()}, {NAN, 0}};
  for (const auto& c : cases) EXPECT_EQ(RoundHalfAway(c.x), c.expected) << c.x;

  // The first argument acts as the step: 0.25 is 2.5 steps of 0.1, which rounds away from zero to
  // 3 steps, giving 0.3.
  EXPECT_FLOAT_EQ(RoundToMultiple(0.1f, 0.25f), 0.3f);
  EXPECT_FLOAT_EQ(RoundToMultiple(0.1f, -0.25f), -0.3f);
  EXPECT_FLOAT_EQ(RoundToMultiple(0.1f, 0.24f), 0.2f);
  EXPECT_FLOAT_EQ(RoundToMultiple(5.0f, 12.5f), 15.0f);
}

}  // namespace
