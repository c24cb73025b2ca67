#include "shell/Utilfunctions.h"

#include <cmath>
#include <limits>

std::int32_t RoundHalfAway(float x) {
  if (std::isnan(x)) return 0;
  const double away = x >= 0 ? double(x) + 0.5 : double(x) - 0.5;
  const double whole = std::trunc(away);
  if (whole >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (whole <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(whole);
}

float RoundToMultiple(float step, float x) {
  return step * float(RoundHalfAway(x / step));
}
