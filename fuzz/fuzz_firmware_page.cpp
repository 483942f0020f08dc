// Fuzzes the firmware check over any page: the tag removal against a literal
// version of its rule (remove the first tag, again and again), the section cut,
// the stamp search and the notes, for each laser family and a laser stamp taken
// from the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "state/PageFetcher.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/VersionCheck.h"

#include "FuzzSupport.h"

using lorvex::fuzzing::OnePage;
using lorvex::fuzzing::require;

namespace {

std::string referenceClean(std::string text) {
  for (std::size_t at; (at = text.find("&nbsp")) != std::string::npos;) text.replace(at, 5, " ");
  while (text.find('<') != std::string::npos) {
    const std::size_t open = text.find('<');
    const std::string after = text.substr(open + 1);
    const std::size_t close = after.find('>');
    text = text.substr(0, open) + (close == std::string::npos ? std::string() : after.substr(close + 1));
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lorvex;
  if (size < 2) return 0;
  const char* types[] = {"LXTR700", "LXTR600", "ITLA", "Generic", "ICR"};
  const char* type = types[data[0] % 5];
  const long long laser = 10300 + static_cast<signed char>(data[1]);
  OnePage fetcher;
  fetcher.page.assign(reinterpret_cast<const char*>(data) + 2, size - 2);

  const std::string cleaned = pages::cleanFirmwarePage(fetcher.page);
  // The literal rule is quadratic; keep it to pages a fuzzer makes quickly.
  if (fetcher.page.size() <= 4096) require(cleaned == referenceClean(fetcher.page), "tags removed as the rule says");
  require(cleaned.find('<') == std::string::npos, "no '<' left");

  const auto section = pages::firmwareSection(cleaned, type);
  std::optional<pages::FirmwareStamp> stamp;
  if (section) {
    require(section->data() >= cleaned.data() && section->data() + section->size() <= cleaned.data() + cleaned.size(),
            "the section lies in the page");
    stamp = pages::firmwareStamp(*section);
    if (stamp) {
      require(stamp->cursor <= section->size(), "cursor past the section");
      if (const auto notes = pages::firmwareNotes(*section, stamp->cursor, stamp->stamp, laser))
        require(notes->empty() || notes->back() == '\n', "notes end with a line end");
    }
  }

  Parameters p;
  p.Add_Parameter(lorvex::keys::DeviceType, type);
  p.Add_Parameter(lorvex::keys::FWTimeStamp, laser);
  VersionCheck(p, fetcher).VerifyFirmwareVersion();
  const bool generic = std::string(type) == "Generic";
  require(p.Get_Parameter(lorvex::keys::FWchecked).isTrue() == (generic || stamp.has_value()),
          "checked when a stamp was read");
  if (!p.Get_Parameter(lorvex::keys::FWchecked).isTrue()) {
    require(p.Get_Parameter(lorvex::keys::FWLatest) == Value("0"), "a failure stores FWLatest \"0\"");
    require(p.Get_Parameter(lorvex::keys::FWVersionCurrent).isTrue(), "a failure counts as current");
  } else if (!generic) {
    require(p.Get_Parameter(lorvex::keys::FWVersionCurrent).isTrue() == (stamp->stamp == laser), "current when equal");
  }
  return 0;
}
