/*
 * Fetches pages from the update server, cuts versions, notes and firmware lines out of them and
 * writes the answers to the parameter store. The functions in pages do the cutting: the version
 * readers return a cursor from which the notes readers go on, and a missing marker comes back as
 * no value. The VersionCheck methods turn that into stored fallbacks, so a failed check still
 * leaves defined answers. Firmware lines stay in upgrade_ under its mutex, filled by
 * LXAM1xxFWCheck() and read singly through LXAM1xxCode().
 */
#include "state/VersionCheck.h"

#include "link/NumberText.h"
#include "link/SCPI.h"
#include "state/PageFetcher.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

namespace lorvex {

namespace {

constexpr std::size_t npos = std::string_view::npos;
// Stops before the last digit, so one search finds the opening "&#8216;" as well as the closing
// "&#8217;".
constexpr std::string_view kQuote = "&#821";
constexpr std::size_t kReferenceLength = 7;  // "&#8216;"

// find() that treats a start past the end as "not found".
std::size_t findFrom(std::string_view text, std::string_view marker, std::size_t from) {
  return from > text.size() ? npos : text.find(marker, from);
}

// The five characters at `at` read as a whole number. Spaces only around it: a line
// end before a four-digit number must not make it a stamp.
std::optional<long long> readFive(std::string_view text, std::size_t at) {
  // The subtraction is made only once `at` is known to lie within the text; otherwise the unsigned
  // difference would wrap to a huge length.
  if (at > text.size() || text.size() - at < 5) return std::nullopt;
  return numtext::parseWholeNumber(text.substr(at, 5));
}

// In page order, which firmwareSection() relies on: each marker also ends the section before it.
// The last one serves only as such an end.
constexpr const char* kFirmwareSections[] = {"[LXTR700]", "[LXTR600]", "[ITLA]", "[LXRB076]"};

}  // namespace

namespace pages {

std::optional<Quoted> readQuoted(std::string_view page, std::size_t from) {
  const std::size_t open = findFrom(page, kQuote, from);
  if (open == npos) return std::nullopt;
  // May lie past the end when the page breaks off inside the reference; findFrom() then reports
  // "not found". The value returned below is a view, so the page must outlive it.
  const std::size_t start = open + kReferenceLength;
  const std::size_t end = findFrom(page, kQuote, start);
  if (end == npos) return std::nullopt;
  return Quoted{page.substr(start, end - start), start, end};
}

std::optional<ConsoleVersion> consoleVersion(std::string_view page) {
  const std::size_t marker = page.find("CURRENT_VERSION");
  if (marker == npos) return std::nullopt;
  const std::size_t eq = findFrom(page, "=", marker + 1);
  if (eq == npos) return std::nullopt;
  const auto quoted = readQuoted(page, eq + 1);
  if (!quoted || !validUtf8(std::string(quoted->value))) return std::nullopt;
  auto version = VersionCheck::splitversion(quoted->value);
  if (!version) return std::nullopt;
  return ConsoleVersion{std::move(*version), quoted->start};
}

// Each round takes one note, then moves the cursor past the opening quote of the PREVIOUS_VERSION
// behind it, so the search only goes forward. The oldest entry needs that marker too: without it
// the notes already collected are dropped as well. A page with no "CHANGES" gives an empty text,
// not "no value".
std::optional<std::string> consoleNotes(std::string_view page, std::size_t cursor) {
  std::string notes;
  for (std::size_t changes; (changes = findFrom(page, "CHANGES", cursor)) != npos;) {
    // "CHANGES" has seven letters, so 8 also skips the character after it; 17 does the same for
    // the sixteen of "PREVIOUS_VERSION".
    const auto note = readQuoted(page, changes + 8);
    if (!note || !validUtf8(std::string(note->value))) return std::nullopt;
    notes += "-";
    notes += note->value;
    notes += "\n";
    const std::size_t previous = findFrom(page, "PREVIOUS_VERSION", note->end);
    if (previous == npos) return std::nullopt;
    const std::size_t open = findFrom(page, kQuote, previous + 17);
    if (open == npos) return std::nullopt;
    cursor = open + kReferenceLength;  // always past this entry's "CHANGES"
  }
  return notes;
}

// The first number that differs decides: {2026, 10, 1} is newer than {2026, 9, 2} at the second
// number, whatever the third says. Equal versions are not newer.
bool isNewer(const IntList& page, const IntList& own) {
  for (std::size_t i = 0; i < 3 && i < page.size() && i < own.size(); ++i) {
    if (page[i] != own[i]) return page[i] > own[i];
  }
  return false;
}

std::string cleanFirmwarePage(std::string_view page) {
  std::string spaced;
  spaced.reserve(page.size());
  for (std::size_t i = 0; i < page.size();) {
    // The semicolon is not part of the match and stays in the text: "a&nbsp;b" becomes "a ;b".
    if (page.compare(i, 5, "&nbsp") == 0) {
      spaced += ' ';
      i += 5;
    } else {
      spaced += page[i++];
    }
  }
  // One pass does what removing the first tag again and again would: the text
  // kept before a "<" never holds another "<".
  std::string out;
  out.reserve(spaced.size());
  const std::string_view text = spaced;
  for (std::size_t i = 0;;) {
    const std::size_t open = text.find('<', i);
    if (open == npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    const std::size_t close = text.find('>', open + 1);
    if (close == npos) break;
    i = close + 1;
  }
  return out;
}

std::optional<std::string_view> firmwareSection(std::string_view cleaned, std::string_view deviceType) {
  std::size_t at[4];
  for (int i = 0; i < 4; ++i) {
    // Searched from the top of the page each time, so a stray early copy of a later marker breaks
    // the order and the whole page is refused.
    at[i] = cleaned.find(kFirmwareSections[i]);
    if (at[i] == npos || (i > 0 && at[i] < at[i - 1])) return std::nullopt;
  }
  for (int i = 0; i < 3; ++i) {
    const std::string_view name(kFirmwareSections[i]);
    // The brackets are stripped for the comparison, so "[ITLA]" answers to the type ITLA. The
    // section runs from its own marker up to the next one.
    if (name.substr(1, name.size() - 2) == deviceType) return cleaned.substr(at[i], at[i + 1] - at[i]);
  }
  return std::nullopt;
}

std::optional<FirmwareStamp> firmwareStamp(std::string_view section) {
  const std::size_t marker = section.find("CURRENT_VERSION");
  if (marker == npos) return std::nullopt;
  const std::size_t eq = findFrom(section, "=", marker + 1);
  if (eq == npos) return std::nullopt;
  // Blanks must be passed before reading, because readFive() accepts spaces around a number:
  // starting on the blank of " 12345" it would take " 1234" and return 1234.
  std::size_t i = eq + 1;
  while (i < section.size() && (section[i] == '\0' || section[i] == ' ')) ++i;
  // The window moves on one character at a time until it reads as a number, so ";12345" fails at
  // the semicolon and gives 12345 one step later.
  for (; i + 5 <= section.size(); ++i) {
    if (const auto stamp = readFive(section, i)) return FirmwareStamp{*stamp, i + 5};
  }
  return std::nullopt;
}

// v is the stamp of the version whose note comes next. With a page stamp of 20300, previous stamps
// 20200 and 20100 and a laser at 20100, two notes are collected before v reaches 20100 and the
// loop ends.
std::optional<std::string> firmwareNotes(std::string_view section, std::size_t cursor, long long pageStamp,
                                         long long laserStamp) {
  std::string notes;
  long long v = pageStamp;
  for (std::size_t changes; (changes = findFrom(section, "CHANGES", cursor)) != npos && laserStamp < v;) {
    const auto note = readQuoted(section, changes + 8);
    if (!note || !validUtf8(std::string(note->value))) return std::nullopt;
    notes += "-";
    notes += note->value;
    notes += "\n";
    const std::size_t previous = findFrom(section, "PREVIOUS_VERSION", note->end);
    if (previous == npos) return std::nullopt;
    const std::size_t eq = findFrom(section, "=", previous + 17);
    if (eq == npos) return std::nullopt;
    std::size_t i = eq + 1;
    while (i < section.size() && section[i] == ' ') ++i;
    // Only this position is tried, unlike in firmwareStamp(): anything but blanks between "=" and
    // the stamp gives no value.
    const auto stamp = readFive(section, i);
    if (!stamp) return std::nullopt;
    v = *stamp;
    cursor = i + 5;
  }
  return notes;
}

std::optional<LXAM1xxFirmware> cutLXAM1xxFirmware(std::string_view page) {
  constexpr std::string_view kVersion = "Version [";
  const std::size_t version = page.find(kVersion);
  if (version == npos) return std::nullopt;
  // All later positions count from the version marker, so a ":SYSTEM" ahead of it is ignored.
  const std::string_view rest = page.substr(version);
  const std::size_t first = rest.find(":SYSTEM");
  if (first == npos) return std::nullopt;
  const std::size_t last = rest.find(":;", first);
  if (last == npos) return std::nullopt;
  const std::size_t close = rest.find(']', kVersion.size());
  if (close == npos) return std::nullopt;
  const auto number = numtext::parseWholeNumber(rest.substr(kVersion.size(), close - kVersion.size()));
  if (!number) return std::nullopt;

  LXAM1xxFirmware firmware;
  firmware.version = *number;
  constexpr std::string_view kBreak = "<br />";
  const std::string_view text = rest.substr(first, last - first);
  // ":SYSTEM:A<br />B<br />:;" gives ":SYSTEM:A" and "B" here, and the closing ":;" is added after
  // the loop.
  for (std::size_t i = 0;;) {
    const std::size_t cut = text.find(kBreak, i);
    if (cut == npos) break;  // the piece after the last break holds the ":;": dropped
    firmware.lines.emplace_back(text.substr(i, cut - i));
    i = cut + kBreak.size();
  }
  firmware.lines.emplace_back(":;");
  return firmware;
}

}  // namespace pages

// The third part runs to the end of the text, so a further "." is handed to the number parser with
// it.
std::optional<IntList> VersionCheck::splitversion(std::string_view text) {
  const std::size_t first = text.find('.');
  if (first == npos) return std::nullopt;
  const std::size_t second = text.find('.', first + 1);
  if (second == npos) return std::nullopt;
  const auto major = numtext::parseWholeNumber(text.substr(0, first));
  const auto minor = numtext::parseWholeNumber(text.substr(first + 1, second - first - 1));
  const auto patch = numtext::parseWholeNumber(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  return IntList{*major, *minor, *patch};
}

void VersionCheck::upgradecheck() {
  const std::string version = p_.Get_Parameter(keys::VERSION).text();
  const auto page = fetcher_.get(kConsolePage);
  // A failed check reports the console as current, so no update is announced; GUIchecked = false
  // is what tells it from a real "current".
  const auto couldNotCheck = [&] {
    p_.Add_Parameter(keys::GUICurrent, version);
    p_.Add_Parameter(keys::GUIVersionCurrent, true);
    p_.Add_Parameter(keys::GUIchecked, false);
    p_.Add_Parameter(keys::Message, "Can not communicate with internet");
    p_.Add_Parameter(keys::GUIChanges, "");
  };
  if (!page) return couldNotCheck();
  // Provisional: couldNotCheck() sets it back to false if either version turns out unreadable, an
  // absent VERSION included.
  p_.Add_Parameter(keys::GUIchecked, true);
  const auto latest = pages::consoleVersion(*page);
  const auto own = splitversion(version);
  if (!latest || !own) return couldNotCheck();
  p_.Add_Parameter(keys::GUICurrent, version);
  if (!pages::isNewer(latest->version, *own)) {
    // GUILatest and GUIChanges are not written on this path and keep what they held.
    p_.Add_Parameter(keys::GUIVersionCurrent, true);
    return;
  }
  p_.Add_Parameter(keys::GUIVersionCurrent, false);
  p_.Add_Parameter(keys::GUILatest, latest->version);
  // The newer version stands even when its notes cannot be read.
  const auto notes = pages::consoleNotes(*page, latest->cursor);
  p_.Add_Parameter(keys::GUIChanges, notes ? *notes : std::string("Unknown"));
}

void VersionCheck::VerifyFirmwareVersion() {
  p_.Add_Parameter(keys::FWchecked, true);
  const std::string type = p_.Get_Parameter(keys::DeviceType).text();
  if (type == "Generic") {
    p_.Add_Parameter(keys::FWVersionCurrent, true);
    return;
  }
  // Takes back the FWchecked set at the top and, as in upgradecheck(), lets the firmware pass as
  // current.
  const auto failed = [&] {
    p_.Add_Parameter(keys::FWChanges, "Unknown");
    p_.Add_Parameter(keys::Message, "Error while connecting to internet");
    p_.Add_Parameter(keys::FWVersionCurrent, true);
    p_.Add_Parameter(keys::FWchecked, false);
    p_.Add_Parameter(keys::FWLatest, "0");
  };
  const auto page = fetcher_.get(kFirmwarePage);
  if (!page) return failed();
  // The section is a view into this string, which therefore has to live until the notes are read.
  const std::string cleaned = pages::cleanFirmwarePage(*page);
  const auto section = pages::firmwareSection(cleaned, type);
  if (!section) return failed();
  const auto stamp = pages::firmwareStamp(*section);
  if (!stamp) return failed();

  // A laser without a stored stamp counts as 0, so the notes of all versions stamped above 0 are
  // gathered.
  const long long own = p_.Get_Parameter(keys::FWTimeStamp).asInt().value_or(0);
  if (stamp->stamp == own) {
    p_.Add_Parameter(keys::FWVersionCurrent, true);
    return;
  }
  p_.Add_Parameter(keys::FWVersionCurrent, false);
  p_.Add_Parameter(keys::FWLatest, stamp->stamp);
  const auto notes = pages::firmwareNotes(*section, stamp->cursor, stamp->stamp, own);
  p_.Add_Parameter(keys::FWChanges, notes ? *notes : std::string("Unknown"));
}

bool VersionCheck::LXAM1xxFWCheck() {
  const auto page = fetcher_.get(kLXAM1xxPage);
  auto firmware = page ? pages::cutLXAM1xxFirmware(*page) : std::nullopt;
  {
    // The fetch is already done here, so a slow server does not hold up a thread reading lines.
    std::lock_guard lock(upgradeMutex_);
    if (!firmware) {
      upgrade_.clear();
      return false;
    }
    upgrade_ = std::move(firmware->lines);
  }
  // Only the lines were moved out above; the version is still intact.
  p_.Add_Parameter(keys::FWVERSIONACTUAL, firmware->version);
  return true;
}

// Returns a copy, since a new check may replace the lines once the lock is released. For the same
// reason a length read earlier may be outdated, and the range is tested on each call.
std::optional<std::string> VersionCheck::LXAM1xxCode(std::size_t line) const {
  std::lock_guard lock(upgradeMutex_);
  if (line >= upgrade_.size()) return std::nullopt;
  return upgrade_[line];
}

std::size_t VersionCheck::LXAM1xxCodeLength() const {
  std::lock_guard lock(upgradeMutex_);
  return upgrade_.size();
}

}  // namespace lorvex
