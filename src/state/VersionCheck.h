#pragma once
// The questions to the maker's update server: is there a newer console, does the
// connected laser run the newest firmware, and which firmware lines does the server
// offer for LXAM1xx devices. The answers go to the parameter store.
//
// The page parsers are pure functions over the page bytes, public so that tests
// and fuzzers reach them. Every search stays inside the page: a page cut short, or
// with markers missing, repeated or out of order, reads as "no result".

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/Value.h"

namespace lorvex {

class PageFetcher;
class Parameters;

// The console's own version, stored as VERSION at start.
inline constexpr const char* kConsoleVersion = "2026.09.02";

class VersionCheck {
 public:
  static constexpr const char* kConsolePage = "/GUI_VERSION_STATUS";
  static constexpr const char* kFirmwarePage = "/FW_VERSION_STATUS";
  static constexpr const char* kLXAM1xxPage = "/_LXAM1xxFirmware";

  VersionCheck(Parameters& parameters, PageFetcher& fetcher) : p_(parameters), fetcher_(fetcher) {}

  // Console version check: GUIchecked, GUICurrent, GUIVersionCurrent, GUILatest, GUIChanges.
  void upgradecheck();
  // Firmware check of the identified laser: FWchecked, FWVersionCurrent, FWLatest, FWChanges.
  void VerifyFirmwareVersion();

  // Loads the LXAM1xx firmware lines and sets FWVERSIONACTUAL to the page's version.
  // A page that cannot be fetched or cut leaves no lines and FWVERSIONACTUAL as it was;
  // false then.
  bool LXAM1xxFWCheck();
  // Firmware line `line` (from 0); no value at or past the end.
  std::optional<std::string> LXAM1xxCode(std::size_t line) const;
  std::size_t LXAM1xxCodeLength() const;

  // "2026.09.02" -> {2026, 9, 2}; no value unless the text splits at its first two
  // "." into three whole numbers.
  static std::optional<IntList> splitversion(std::string_view text);

 private:
  Parameters& p_;
  PageFetcher& fetcher_;
  mutable std::mutex upgradeMutex_;  // the firmware update reads on another thread
  std::vector<std::string> upgrade_;
};

namespace pages {

// A quoted value: the text between an opening reference "&#821x;" (seven characters,
// skipped whole) at or after `from` and the next "&#821".
struct Quoted {
  std::string_view value;
  std::size_t start = 0;  // first character of the value
  std::size_t end = 0;    // where the closing reference begins
};
std::optional<Quoted> readQuoted(std::string_view page, std::size_t from);

// Console page: the version after the first "CURRENT_VERSION", and the cursor just
// after its opening reference, where the notes start.
struct ConsoleVersion {
  IntList version;
  std::size_t cursor = 0;
};
std::optional<ConsoleVersion> consoleVersion(std::string_view page);
// Every note from `cursor` on, each "-" + note + "\n"; no value when an entry is
// incomplete or a note is not UTF-8.
std::optional<std::string> consoleNotes(std::string_view page, std::size_t cursor);
// True when `page` names a later version than `own` (both three numbers).
bool isNewer(const IntList& page, const IntList& own);

// Firmware page: every "&nbsp" becomes a blank and every tag goes; a "<" without a
// later ">" ends the text.
std::string cleanFirmwarePage(std::string_view page);
// The section of `deviceType` (LXTR700, LXTR600 or ITLA) of a cleaned page; no value
// unless all four section markers are there in their order.
std::optional<std::string_view> firmwareSection(std::string_view cleaned, std::string_view deviceType);
// The five-digit stamp after the section's first "CURRENT_VERSION" and "=", and the
// position after it.
struct FirmwareStamp {
  long long stamp = 0;
  std::size_t cursor = 0;
};
std::optional<FirmwareStamp> firmwareStamp(std::string_view section);
// The notes of the versions newer than `laserStamp`, newest first; no value when an
// entry is incomplete, a note is not UTF-8 or a previous stamp is not a number.
std::optional<std::string> firmwareNotes(std::string_view section, std::size_t cursor, long long pageStamp,
                                         long long laserStamp);

// LXAM1xx firmware page: the SCPI lines (the last one ":;") and the page's version.
struct LXAM1xxFirmware {
  std::vector<std::string> lines;
  long long version = 0;
};
std::optional<LXAM1xxFirmware> cutLXAM1xxFirmware(std::string_view page);

}  // namespace pages

}  // namespace lorvex
