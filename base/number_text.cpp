// SPDX-License-Identifier: MIT
#include "base/number_text.hpp"

#include <cmath>
#include <limits>

namespace hestra {

// Turns text into whole numbers in stages: LeadingNumber scans digits into a double, RoundHalfEven
// makes that a 64-bit integer, and Clamped narrows it to the field's type. Text too large for a
// stage ends at that stage's limit instead of wrapping.
double LeadingNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  double value = 0;
  bool inFraction = false;
  double scale = 0.1;  // the place value of the next digit after the point
  for (; at < text.size(); ++at) {
    char c = text[at];
    if (c >= '0' && c <= '9') {
      if (!inFraction) {
        value = value * 10 + (c - '0');
      } else {
        // "2.25" builds up as 2, then 2 * 0.1, then 5 * 0.01.
        value += (c - '0') * scale;
        scale /= 10;
      }
    } else if (c == '.' && !inFraction) {
      inFraction = true;
    } else {
      break;
    }
  }
  // Several hundred digits overflow the double to infinity, which is replaced by the largest
  // finite value.
  if (!std::isfinite(value)) value = std::numeric_limits<double>::max();
  return negative ? -value : value;
}

std::int64_t RoundHalfEven(double value) {
  // Just under the 64-bit maximum of about 9.22e18, so the casts below stay defined.
  constexpr double limit = 9.0e18;
  if (value > limit) return static_cast<std::int64_t>(limit);
  if (value < -limit) return -static_cast<std::int64_t>(limit);
  return static_cast<std::int64_t>(std::nearbyint(value));  // default rounding mode: ties to even
}

std::int64_t NumberInText(std::string_view text) {
  return RoundHalfEven(LeadingNumber(text));
}

template <typename T>
static T Clamped(std::int64_t value) {
  // "40000" read for a 16-bit field gives 32767.
  if (value > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  if (value < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
  return static_cast<T>(value);
}

std::int16_t Int16InText(std::string_view text) {
  return Clamped<std::int16_t>(NumberInText(text));
}
std::int32_t Int32InText(std::string_view text) {
  return Clamped<std::int32_t>(NumberInText(text));
}

}  // namespace hestra
