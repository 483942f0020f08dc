/*
 * Reads the variant by kind and prints it. A read of the wrong kind gives no value instead of
 * throwing, and only whole and real numbers convert into each other; a boolean does not pass as a
 * number.
 */
#include "state/Value.h"

#include <cstdio>

namespace lorvex {

std::optional<bool> Value::asBool() const {
  if (isBool()) return std::get<bool>(v_);
  return std::nullopt;
}

std::optional<long long> Value::asInt() const {
  if (isInt()) return std::get<long long>(v_);
  if (isReal()) return static_cast<long long>(std::get<double>(v_));
  return std::nullopt;
}

std::optional<double> Value::asNumber() const {
  if (isInt()) return static_cast<double>(std::get<long long>(v_));
  if (isReal()) return std::get<double>(v_);
  return std::nullopt;
}

std::optional<std::string> Value::asText() const {
  if (isText()) return std::get<std::string>(v_);
  return std::nullopt;
}

std::optional<IntList> Value::asList() const {
  if (isList()) return std::get<IntList>(v_);
  return std::nullopt;
}

std::string Value::toString() const {
  if (!has_value()) return "None";
  if (isBool()) return std::get<bool>(v_) ? "True" : "False";
  if (isInt()) return std::to_string(std::get<long long>(v_));
  if (isReal()) {
    char buf[64];
    // Fifteen significant digits print 0.1 as "0.1" without binary rounding noise; the real 2.0
    // prints as "2", just like the whole number.
    std::snprintf(buf, sizeof buf, "%.15g", std::get<double>(v_));
    return buf;
  }
  if (isText()) return std::get<std::string>(v_);
  std::string out = "[";
  const auto& l = std::get<IntList>(v_);
  // {1, 2} gives "[1, 2]" and an empty list "[]".
  for (std::size_t i = 0; i < l.size(); ++i) out += (i ? ", " : "") + std::to_string(l[i]);
  return out + "]";
}

}  // namespace lorvex
