// Whole numbers taken from JSON (requests, configuration files), range-checked
// before any conversion: nlohmann's get<int>() wraps 4294967297 to 1, and a
// float outside the target range (1e20 as an int) is undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace kestrum {

/// `value` as a T when it is a JSON integer, or a float with a whole value,
/// within [min, max]; nothing for any other value or type.
template <typename T>
std::optional<T> whole_number(const nlohmann::json& value, T min = std::numeric_limits<T>::min(),
                              T max = std::numeric_limits<T>::max()) {
  static_assert(std::is_integral_v<T> && std::is_signed_v<T>, "a signed integer type");
  std::int64_t number = 0;
  if (value.is_number_unsigned()) {
    const auto positive = value.get<std::uint64_t>();
    if (positive > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    number = static_cast<std::int64_t>(positive);
  } else if (value.is_number_integer()) {
    number = value.get<std::int64_t>();
  } else if (value.is_number_float()) {
    const double real = value.get<double>();
    // 2^63 is exact as a double, and every whole double below it fits; NaN fails too.
    if (!(real >= -0x1p63 && real < 0x1p63) || std::trunc(real) != real) return std::nullopt;
    number = static_cast<std::int64_t>(real);
  } else {
    return std::nullopt;
  }
  if (number < min || number > max) return std::nullopt;
  return static_cast<T>(number);
}

}  // namespace kestrum
