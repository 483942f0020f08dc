// Fuzzes the reply parts of the LXAM1xx: text value and number value against
// their definitions, and the numbers against the C library's readings.

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "link/NumberText.h"
#include "state/LXAM1xx.h"

#include "FuzzSupport.h"

using lorvex::fuzzing::OnePage;
using lorvex::fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lorvex;
  const std::string reply(reinterpret_cast<const char*>(data), size);
  const auto text = LXAM1xxTextValue(reply);
  const std::size_t blank = reply.find(' ');
  require(text.has_value() == (blank != std::string::npos), "a text value exactly when there is a blank");
  if (!text) return 0;
  // The check above ties a text value to a blank, so blank is a real position here; a blank at the
  // very end gives an empty string.
  const std::string after = reply.substr(blank + 1);
  require(*text == (after.empty() ? after : after.substr(0, after.size() - 1)), "after the blank, less one");

  const auto numberText = LXAM1xxNumberText(reply);
  // The value has already lost its last character, so a final blank does not count: "A 5 " has the
  // value "5" and no number part.
  require(numberText.has_value() == (text->find(' ') != std::string::npos), "a number part when the value has a blank");
  const auto number = LXAM1xxNumberValue(reply);
  // The reverse is not required: a number part may fail to read as a number. This check also comes
  // before numberText is dereferenced below.
  require(!number || numberText, "a number needs its number part");
  if (number) {
    require(std::isfinite(*number), "a finite number");
    // Whatever we accept, the C library reads the same way.
    errno = 0;
    char* end = nullptr;
    const double c = std::strtod(numberText->c_str(), &end);
    while (end && (*end == '\t' || *end == '\n' || *end == '\r' || *end == '\v' || *end == '\f')) ++end;
    // The loop above steps over trailing control blanks but not a space, so a number part accepted
    // with a space after its number fails here.
    require(end && *end == '\0', "strtod reads the whole number");
    require(c == *number, "the same value as strtod");
  }
  // This reads the whole text value, not the number part, so it applies even when no number was
  // found above.
  if (const auto whole = numtext::parseWholeNumber(*text)) {
    char* end = nullptr;
    const long long c = std::strtoll(text->c_str(), &end, 10);
    require(c == *whole, "the same whole number as strtoll");
  }
  return 0;
}
