// The ICR Control Board tab in the real window against lorvex-sim's ICR board: the
// readings and the board's range comments on a class 20 board, controls that reach
// the board (seen in what the tab reads back from it: boards get no COMS file), and
// the layout of a class 40, version 2 board.

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "SimProcess.h"

using namespace lorvex::testing;

namespace {

const std::string kTab = "ICR Control Board";

// The text of the shown widget with object name `name` on the ICR page, if shown.
std::optional<std::string> named(const std::vector<HookWidget>& widgets, const std::string& name) {
  for (const auto& w : widgets)
    if (w.tab == kTab && w.where == name) return w.text;
  return std::nullopt;
}

// Whether the shown widget `name` has `attribute` among its comma-separated ATTRS.
bool hasAttribute(const std::vector<HookWidget>& widgets, const std::string& name, const std::string& attribute) {
  for (const auto& w : widgets) {
    if (w.tab != kTab || w.where != name) continue;
    std::istringstream in(w.attrs);
    for (std::string a; std::getline(in, a, ',');)
      if (a == attribute) return true;
  }
  return false;
}

bool matches(const std::optional<std::string>& text, const char* pattern) {
  return text && std::regex_match(*text, std::regex(pattern));
}

// A console connected to `sim` with the ICR tab in front.
struct IcrConsole {
  explicit IcrConsole(sim::SimProcess& sim) {
    if (!c.gui.waitReady()) {
      ADD_FAILURE() << "no 'hook: ready'\n" << c.gui.transcript();
      return;
    }
    const auto s = c.connect(sim.port());
    if (!isConnected(s) || !s.listed("tabs", kTab)) {
      ADD_FAILURE() << "no ICR tab after connecting\n" << s.describe() << c.gui.transcript();
      return;
    }
    const auto tab = c.gui.command("tab " + kTab);
    if (!tab.ok) {
      ADD_FAILURE() << tab.error << "\n" << c.gui.transcript();
      return;
    }
    up = true;
  }

  // Lists the page until `check` holds on it (bounded, generously); the last listing
  // stays in `widgets` for the failure message.
  template <class Check>
  bool waitFor(Check check) {
    return eventually(
        [&] {
          widgets = c.gui.texts();
          return check(widgets);
        },
        kSettleBound);
  }

  Console c;
  bool up = false;
  std::vector<HookWidget> widgets;
};

constexpr const char* kMilliamps3 = "[0-9]+\\.[0-9]{3} mA";
constexpr const char* kMilliamps1 = "[0-9]+\\.[0-9] mA";

}  // namespace

TEST(IcrSession, Class20BoardShowsReadingsAndRangeComments) {
  sim::SimProcess sim(kSimExe, {"--profile", "icr"});
  IcrConsole icr(sim);
  ASSERT_TRUE(icr.up);

  // The one-time read-back has run and the loop has read every channel.
  const auto settled = [](const std::vector<HookWidget>& w) {
    return shows(w, "label", "Version 3", kTab) && shows(w, "label", "Class 20", kTab) &&
           matches(named(w, "icr-pd-XIn"), kMilliamps3) && named(w, "icr-pd-XIn") != "0.000 mA" &&
           matches(named(w, "icr-tia-current-4"), kMilliamps1) && named(w, "icr-tia-current-4") != "0.0 mA" &&
           matches(named(w, "icr-voa-reading"), "1\\.50 V");
  };
  ASSERT_TRUE(icr.waitFor(settled)) << describe(icr.widgets) << icr.c.gui.transcript();
  for (const char* pd : {"XIp", "XQp", "YIn", "YQn", "Cath"})
    EXPECT_TRUE(matches(named(icr.widgets, std::string("icr-pd-") + pd), kMilliamps3)) << pd << describe(icr.widgets);
  EXPECT_TRUE(shows(icr.widgets, "check", "AGC X", kTab) && shows(icr.widgets, "check", "Shutdown Y", kTab) &&
              shows(icr.widgets, "check", "Peaking High", kTab))
      << describe(icr.widgets);
  // The board's power-up gain, v = 128 on every lane, read back as volts.
  EXPECT_EQ(named(icr.widgets, "icr-gain-reading-YQ"), "1.65 V") << describe(icr.widgets);

  // The board's range states, set on the simulator, come and go with the loop's passes.
  struct Step {
    const char* command;
    const char* pd;
    const char* comment;
  } steps[] = {
      {"pd-range 8 1", "Cath", "PD OVERFLOW"},
      {"pd-range 8 256", "Cath", "NOT ENOUGH LIGHT"},
      {"pd-range 8 5", "Cath", ""},
      {"pd-range 1 1", "XIp", "PD OVERFLOW"},  // a channel a class 40 board would not read
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    sim.command(s.command);
    const std::string comment = std::string("icr-pd-comment-") + s.pd;
    EXPECT_TRUE(icr.waitFor([&](const auto& w) { return named(w, comment) == s.comment; })) << describe(icr.widgets);
  }
  EXPECT_EQ(named(icr.widgets, "icr-pd-comment-Cath"), "") << describe(icr.widgets);
}

TEST(IcrSession, ControlsReachTheBoard) {
  sim::SimProcess sim(kSimExe, {"--profile", "icr"});
  IcrConsole icr(sim);
  ASSERT_TRUE(icr.up);
  // The read-back has ticked the boxes of the board's TIAs (all four at power-up).
  ASSERT_TRUE(icr.waitFor([](const auto& w) {
    for (const char* box : {"icr-tia-1", "icr-tia-2", "icr-tia-3", "icr-tia-4"})
      if (!hasAttribute(w, box, "checked")) return false;
    return shows(w, "label", "Class 20", kTab);
  })) << describe(icr.widgets);

  // "TIA 2" cleared: the board takes 1 + 4 + 8, and the lane's TIA stops drawing current.
  auto reply = icr.c.gui.command("check icr-tia-2 off");
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_TRUE(icr.waitFor([](const auto& w) { return named(w, "icr-tia-current-2") == "0.0 mA"; }))
      << describe(icr.widgets);
  EXPECT_NE(named(icr.widgets, "icr-tia-current-1"), "0.0 mA") << describe(icr.widgets);

  // XQ's gain set to 2 V: v = int(256 x 2 / 3.3) = 155 in lane 1, which the tab reads
  // back from the board as 1.998 V.
  reply = icr.c.gui.command("set icr-gain-XQ 2");
  ASSERT_TRUE(reply.ok) << reply.error;
  reply = icr.c.gui.command("press icr-set-gain");
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_TRUE(icr.waitFor([](const auto& w) {
    return named(w, "icr-gain-reading-XQ") == "2.00 V" && named(w, "icr-gain-XQ") == "2.00";
  })) << describe(icr.widgets);
  EXPECT_EQ(named(icr.widgets, "icr-gain-reading-XI"), "1.65 V") << describe(icr.widgets);
}

TEST(IcrSession, Class40Version2BoardShowsItsLayout) {
  sim::SimProcess sim(kSimExe, {"--profile", "icr40", "--board-version", "2"});
  IcrConsole icr(sim);
  ASSERT_TRUE(icr.up);
  const auto laidOut = [](const std::vector<HookWidget>& w) {
    return shows(w, "label", "Version 2", kTab) && shows(w, "label", "Class 40", kTab) &&
           matches(named(w, "icr-pd-Cath"), kMilliamps3) && named(w, "icr-pd-Cath") != "0.000 mA";
  };
  ASSERT_TRUE(icr.waitFor(laidOut)) << describe(icr.widgets) << icr.c.gui.transcript();
  const auto& w = icr.widgets;
  EXPECT_TRUE(shows(w, "check", "AGC", kTab)) << describe(w);
  EXPECT_TRUE(shows(w, "check", "Output Control", kTab)) << describe(w);
  // Hidden: the second polarisation's boxes, the peaking row (version 2), the photodiodes
  // and TIAs the board does not have.
  for (const char* caption : {"AGC X", "AGC Y", "Shutdown X", "Shutdown Y", "Peaking Low", "Peaking High"})
    EXPECT_FALSE(shows(w, "check", caption, kTab)) << caption << describe(w);
  for (const char* caption : {"Peaking", "XIp", "XQp", "YIn", "YQn", "TIA 2", "TIA 4"})
    EXPECT_FALSE(shows(w, "label", caption, kTab)) << caption << describe(w);
  for (const char* caption : {"XIn", "XQn", "YIp", "YQp", "PD Signal", "TIA 1", "TIA 3"})
    EXPECT_TRUE(shows(w, "label", caption, kTab)) << caption << describe(w);
  EXPECT_TRUE(matches(named(w, "icr-tia-current-3"), kMilliamps1) && named(w, "icr-tia-current-3") != "0.0 mA")
      << describe(w);

  // One box for both polarisations: with "AGC" ticked every gain reading shows "floating".
  const auto reply = icr.c.gui.command("check AGC on");
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_TRUE(icr.waitFor([](const auto& x) {
    for (const char* lane : {"XI", "XQ", "YI", "YQ"})
      if (named(x, std::string("icr-gain-reading-") + lane) != "floating") return false;
    return true;
  })) << describe(icr.widgets);
}
