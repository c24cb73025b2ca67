#pragma once
// Small shared helpers of the main program: rounding.
#include <cstdint>

// x rounded to the nearest whole number, halves away from zero. Values beyond
// the 32-bit range saturate; NaN gives 0.
std::int32_t RoundHalfAway(float x);
// step x RoundHalfAway(x / step): x rounded to a multiple of step.
float RoundToMultiple(float step, float x);
