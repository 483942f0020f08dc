#include "remote/ScpiError.h"

#include "remote/ScpiFormat.h"

namespace lorvex::remote {

std::string_view standardMessage(int c) {
  switch (c) {
    case code::kNoError:
      return "No error";
    case code::kCommand:
      return "Command error";
    case code::kSyntax:
      return "Syntax error";
    case code::kDataType:
      return "Data type error";
    case code::kParameterNotAllowed:
      return "Parameter not allowed";
    case code::kMissingParameter:
      return "Missing parameter";
    case code::kUndefinedHeader:
      return "Undefined header";
    case code::kHeaderSuffixOutOfRange:
      return "Header suffix out of range";
    case code::kInvalidSuffix:
      return "Invalid suffix";
    case code::kExecution:
      return "Execution error";
    case code::kCommandProtected:
      return "Command protected";
    case code::kParameter:
      return "Parameter error";
    case code::kSettingsConflict:
      return "Settings conflict";
    case code::kDataOutOfRange:
      return "Data out of range";
    case code::kTooMuchData:
      return "Too much data";
    case code::kIllegalParameterValue:
      return "Illegal parameter value";
    case code::kDataStale:
      return "Data corrupt or stale";
    case code::kHardware:
      return "Hardware error";
    case code::kHardwareMissing:
      return "Hardware missing";
    case code::kQueueOverflow:
      return "Queue overflow";
    case code::kInputBufferOverrun:
      return "Input buffer overrun";
    case code::kQueryInterrupted:
      return "Query INTERRUPTED";
    case code::kQueryUnterminated:
      return "Query UNTERMINATED";
    default:
      return {};
  }
}

std::string errorEntry(const ScpiError& error) {
  std::string text(standardMessage(error.code));
  if (!error.detail.empty()) text += ";" + error.detail;
  return std::to_string(error.code) + "," + quoted(text);
}

}  // namespace lorvex::remote
