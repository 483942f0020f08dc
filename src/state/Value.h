#pragma once
// A value of the parameter store: no value, a boolean, a whole or real number, a text, or a list of whole numbers.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lorvex {

using IntList = std::vector<long long>;

class Value {
 public:
  Value() = default;
  Value(std::nullopt_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<long long>(i)) {}
  Value(long i) : v_(static_cast<long long>(i)) {}
  Value(long long i) : v_(i) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(IntList l) : v_(std::move(l)) {}

  bool has_value() const { return !std::holds_alternative<std::monostate>(v_); }
  bool isBool() const { return std::holds_alternative<bool>(v_); }
  bool isInt() const { return std::holds_alternative<long long>(v_); }
  bool isReal() const { return std::holds_alternative<double>(v_); }
  bool isNumber() const { return isInt() || isReal(); }
  bool isText() const { return std::holds_alternative<std::string>(v_); }
  bool isList() const { return std::holds_alternative<IntList>(v_); }

  // Typed reads; std::nullopt when the value is of another kind.
  std::optional<bool> asBool() const;
  std::optional<long long> asInt() const;  // a whole number, or a real truncated toward zero
  std::optional<double> asNumber() const;  // a whole or real number
  std::optional<std::string> asText() const;
  std::optional<IntList> asList() const;

  // True only for the boolean true: flags compare with true, as the callers expect.
  bool isTrue() const { return isBool() && std::get<bool>(v_); }
  // The text, or "" for any other kind.
  std::string text() const { return isText() ? std::get<std::string>(v_) : std::string(); }

  // A form for messages and tables ("None" for no value).
  std::string toString() const;

  bool operator==(const Value& other) const { return v_ == other.v_; }

 private:
  std::variant<std::monostate, bool, long long, double, std::string, IntList> v_;
};

}  // namespace lorvex
