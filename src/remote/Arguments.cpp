#include "remote/Arguments.h"

#include <cmath>

#include "remote/Units.h"

namespace lorvex::remote {

namespace {

using Kind = Parameter::Kind;

std::string ordinal(std::size_t i) { return "parameter " + std::to_string(i + 1); }

// MIN, MAX, DEF in their short or long form.
Bound boundOf(const std::string& word) {
  if (word == "MIN" || word == "MINIMUM") return Bound::Min;
  if (word == "MAX" || word == "MAXIMUM") return Bound::Max;
  if (word == "DEF" || word == "DEFAULT") return Bound::Def;
  return Bound::None;
}

ScpiError convertOne(const ParamShape& shape, const Parameter& p, std::size_t index, Argument& out) {
  const std::string which = ordinal(index);
  out.given = true;
  const bool takesLimit = shape.kind == ParamKind::Real || shape.kind == ParamKind::Frequency ||
                          shape.kind == ParamKind::Wavelength || shape.kind == ParamKind::Power ||
                          shape.kind == ParamKind::Limit;
  if (p.kind == Kind::Word && takesLimit) {
    out.bound = boundOf(p.text);
    if (out.bound == Bound::None) return {code::kParameter, which + ": MIN, MAX or DEF expected"};
    return {};
  }
  switch (shape.kind) {
    case ParamKind::Limit:
      return {code::kDataType, which + ": MIN, MAX or DEF expected"};
    case ParamKind::Text:
      if (p.kind != Kind::String) return {code::kDataType, which + ": a quoted string expected"};
      out.text = p.text;
      return {};
    case ParamKind::Boolean:
      if (p.kind == Kind::Word) {
        if (p.text != "ON" && p.text != "OFF") return {code::kParameter, which + ": ON, OFF, 1 or 0 expected"};
        out.value = p.text == "ON" ? 1 : 0;
        return {};
      }
      if (p.kind != Kind::Number) return {code::kDataType, which + ": ON, OFF, 1 or 0 expected"};
      if (!p.text.empty()) return {code::kInvalidSuffix, which + ": a switch takes no unit"};
      out.value = std::round(p.number) != 0 ? 1 : 0;
      return {};
    case ParamKind::Whole:
      if (p.kind != Kind::Number) return {code::kDataType, which + ": a whole number expected"};
      if (!p.text.empty()) return {code::kInvalidSuffix, which + ": takes no unit"};
      if (p.number != std::floor(p.number)) return {code::kDataType, which + ": a whole number expected"};
      if (p.number < static_cast<double>(shape.low) || p.number > static_cast<double>(shape.high))
        return {code::kDataOutOfRange,
                which + ": " + std::to_string(shape.low) + " to " + std::to_string(shape.high) + " allowed"};
      out.value = p.number;
      return {};
    case ParamKind::Word:
      if (p.kind != Kind::Word) return {code::kDataType, which + ": a word expected"};
      out.text = p.text;
      return {};
    case ParamKind::Amount:
      if (p.kind != Kind::Number) return {code::kDataType, which + ": a number expected"};
      out.value = p.number;
      out.text = p.text;
      return {};
    case ParamKind::Real:
      if (p.kind != Kind::Number) return {code::kDataType, which + ": a number expected"};
      if (!p.text.empty()) return {code::kInvalidSuffix, which + ": takes no unit"};
      out.value = p.number;
      return {};
    case ParamKind::Frequency:
    case ParamKind::Wavelength:
    case ParamKind::Power: {
      if (p.kind != Kind::Number) return {code::kDataType, which + ": a number expected"};
      const Quantity q = shape.kind == ParamKind::Frequency    ? Quantity::Frequency
                         : shape.kind == ParamKind::Wavelength ? Quantity::Wavelength
                                                               : Quantity::Power;
      const auto v = inBaseUnit(q, p.number, p.text);
      if (!v) {
        static constexpr const char* kUnits[] = {"HZ, KHZ, MHZ, GHZ or THZ", "M, UM, NM or PM", "DBM, W, MW or UW"};
        return {code::kInvalidSuffix, which + ": " + kUnits[static_cast<int>(q)] + " expected"};
      }
      // Also 0 W or less, which has no value in dBm.
      if (!std::isfinite(*v)) return {code::kDataOutOfRange, which + ": beyond any value the unit can hold"};
      out.value = *v;
      return {};
    }
  }
  return {};
}

}  // namespace

Converted convertArguments(const std::vector<ParamShape>& shapes, const std::vector<Parameter>& parameters) {
  Converted out;
  if (parameters.size() > shapes.size()) {
    out.error = {code::kParameterNotAllowed, shapes.empty()
                                                 ? "this command takes no parameter"
                                                 : "at most " + std::to_string(shapes.size()) + " parameters"};
    return out;
  }
  out.arguments.resize(shapes.size());
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    if (i >= parameters.size()) {
      if (!shapes[i].optional) {
        out.error = {code::kMissingParameter, ordinal(i) + " is missing"};
        out.arguments.clear();
        return out;
      }
      continue;
    }
    const ScpiError e = convertOne(shapes[i], parameters[i], i, out.arguments[i]);
    if (e.code != code::kNoError) {
      out.error = e;
      out.arguments.clear();
      return out;
    }
  }
  return out;
}

}  // namespace lorvex::remote
