#pragma once
// What the link layer needs from the rest of the console, without depending on it:
// the state layer implements this over the parameter store, tests with a fake.

#include <cstdint>
#include <optional>
#include <string>

namespace lorvex {

class LinkContext {
 public:
  virtual ~LinkContext() = default;

  // Identity of the connected device, for log file names (blanks trimmed by the caller).
  virtual std::string serial() = 0;
  virtual std::string timeStamp() = 0;
  // The monotonic clock in seconds; the COMS file counts from its reading at the file's first line.
  virtual double clockSeconds() = 0;
  // One console line on standard output, whole (lines from threads never interleave).
  virtual void console(const std::string& line) = 0;
  // The size in bytes past which the COMS file goes on in a new file; 0 for none.
  virtual std::uint64_t logSizeCap() { return 0; }

  // Chassis login and probe results.
  virtual std::optional<std::string> coBritePassword() = 0;
  virtual void setMessage(const std::string& message) = 0;
  virtual void setDXchannels(int mask) = 0;
};

}  // namespace lorvex
