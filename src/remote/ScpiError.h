#pragma once
// The standard SCPI error numbers the remote-control server reports, and how an error
// reads in the error queue: `-113,"Undefined header;detail"`.

#include <string>
#include <string_view>

namespace lorvex::remote {

// The negative codes of the SCPI standard that this server gives. -410 and -420 belong
// to the message exchange of a GPIB bus; over TCP every answer is sent as soon as it is
// made, so they never come.
namespace code {
constexpr int kNoError = 0;
constexpr int kCommand = -100;
constexpr int kSyntax = -102;
constexpr int kDataType = -104;
constexpr int kParameterNotAllowed = -108;
constexpr int kMissingParameter = -109;
constexpr int kUndefinedHeader = -113;
constexpr int kHeaderSuffixOutOfRange = -114;
constexpr int kInvalidSuffix = -131;
constexpr int kExecution = -200;
constexpr int kCommandProtected = -203;
constexpr int kParameter = -220;
constexpr int kSettingsConflict = -221;
constexpr int kDataOutOfRange = -222;
constexpr int kTooMuchData = -223;
constexpr int kIllegalParameterValue = -224;
constexpr int kDataStale = -230;
constexpr int kHardware = -240;
constexpr int kHardwareMissing = -241;
constexpr int kQueueOverflow = -350;
constexpr int kInputBufferOverrun = -363;
constexpr int kQueryInterrupted = -410;
constexpr int kQueryUnterminated = -420;
}  // namespace code

struct ScpiError {
  int code = code::kNoError;
  // What went wrong beyond the standard text; never the client's data (a token may be in it).
  std::string detail;
  bool operator==(const ScpiError&) const = default;
};

// The standard text of a code ("Undefined header"); empty for a code not listed above.
std::string_view standardMessage(int code);

// The error as `:SYSTem:ERRor?` answers it: the code, a comma, the quoted text with the
// detail after a ';' (quotes inside doubled).
std::string errorEntry(const ScpiError& error);

}  // namespace lorvex::remote
