// Fuzzes the console version check over any page: every search stays inside the
// page, and the store ends either as "could not check" or as a consistent answer.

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

// Parses the page directly first, then runs the whole check on the same page through a fresh
// store, so that the direct result can serve as the expected answer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lorvex;
  OnePage fetcher;
  fetcher.page.assign(reinterpret_cast<const char*>(data), size);

  const auto version = pages::consoleVersion(fetcher.page);
  if (version) {
    // A cursor equal to size is allowed: the version may end the page, leaving nothing for the
    // notes search that starts there.
    require(version->cursor <= size, "cursor past the page");
    require(version->version.size() == 3, "a version of three numbers");
    if (const auto notes = pages::consoleNotes(fetcher.page, version->cursor)) {
      // Notes may be found yet empty, so emptiness is tested before front() and back(), which need
      // at least one character.
      require(notes->empty() || notes->front() == '-', "notes begin with '-'");
      require(notes->empty() || notes->back() == '\n', "notes end with a line end");
    }
  }

  Parameters p;
  p.Add_Parameter(lorvex::keys::VERSION, kConsoleVersion);
  VersionCheck(p, fetcher).upgradecheck();
  const bool checked = p.Get_Parameter(lorvex::keys::GUIchecked).isTrue();
  require(checked == version.has_value(), "checked exactly when the page holds a version");
  // Returning here also guards the dereference of version below: past this point checked is true,
  // and the requirement above then means version holds a value.
  if (!checked) {
    require(p.Get_Parameter(lorvex::keys::GUIVersionCurrent).isTrue(), "a failed check counts as current");
    require(p.Get_Parameter(lorvex::keys::GUIChanges) == Value(""), "a failed check has no notes");
    return 0;
  }
  const bool current = p.Get_Parameter(lorvex::keys::GUIVersionCurrent).isTrue();
  // The literal has to name the same version as kConsoleVersion, stored above; if only one
  // changes, a page version between the two can fail this comparison.
  require(current == !pages::isNewer(version->version, {2026, 9, 2}), "current unless the page is newer");
  require(current != p.Get_Parameter(lorvex::keys::GUILatest).has_value(), "GUILatest only when older");
  return 0;
}
