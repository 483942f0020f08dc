// Fuzzes the cut of the LXAM1xx firmware page: the lines it gives are pieces of
// the page between "<br />" marks, in order, and end with ":;".

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "state/VersionCheck.h"

#include "FuzzSupport.h"

using lorvex::fuzzing::OnePage;
using lorvex::fuzzing::require;

// The checks run one way: a page that yields a cut must hold all four markers, but a page holding
// them may still yield nothing, which passes unchecked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string page(reinterpret_cast<const char*>(data), size);
  const auto firmware = lorvex::pages::cutLXAM1xxFirmware(page);
  const bool markers = page.find("Version [") != std::string::npos && page.find(":SYSTEM") != std::string::npos &&
                       page.find(":;") != std::string::npos && page.find(']') != std::string::npos;
  if (!firmware) return 0;
  require(markers, "a cut page holds every marker");
  require(!firmware->lines.empty() && firmware->lines.back() == ":;", "the last line is \":;\"");
  std::string joined;
  // The closing ":;" is left out of the join, since no break need follow it in the page.
  for (std::size_t i = 0; i + 1 < firmware->lines.size(); ++i) {
    require(firmware->lines[i].find("<br />") == std::string::npos, "no break inside a line");
    joined += firmware->lines[i] + "<br />";
  }
  // With lines ":SYSTEM a", "b" and ":;", joined is ":SYSTEM a<br />b<br />", which must occur
  // unbroken at or after the first "Version [". A lone ":;" leaves nothing to look for.
  if (firmware->lines.size() > 1) {
    require(firmware->lines[0].rfind(":SYSTEM", 0) == 0, "the first line starts with \":SYSTEM\"");
    require(page.find(joined, page.find("Version [")) != std::string::npos, "the lines are the page's, in order");
  }
  return 0;
}
