// The AnalogArray tab in the real window against lorvex-sim's analog array: each
// channel's power from the measurement set, the VOA modes and targets read back
// from the array, mode buttons and "Update" reaching the array (seen in the power
// it then reports for the channel), and an array without VOA.
//
// The simulator runs steady, so its powers are exact: channel 0's input is
// -5.20 dBm and channel 1's -4.83 dBm; at power-up channel 0 takes 3.00 dB off and
// channel 1 holds -6.00 dBm.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "SimProcess.h"

using namespace lorvex::testing;
using namespace std::chrono_literals;

namespace {

const std::string kTab = "AnalogArray";
// The first pass waits for the tab's start delay, the layout and the graph's polling.
constexpr auto kFirstPassBound = 90s;

// The text of the shown widget with object name `name` on the tab, if shown.
std::optional<std::string> named(const std::vector<HookWidget>& widgets, const std::string& name) {
  for (const auto& w : widgets)
    if (w.tab == kTab && w.where == name) return w.text;
  return std::nullopt;
}

std::string slot(const char* widget, int ch) { return std::string("aa-") + widget + "-" + std::to_string(ch); }

// A console connected to `sim` with the AnalogArray tab in front.
struct ArrayConsole {
  explicit ArrayConsole(sim::SimProcess& sim) {
    if (!c.gui.waitReady()) {
      ADD_FAILURE() << "no 'hook: ready'\n" << c.gui.transcript();
      return;
    }
    const auto s = c.connect(sim.port());
    if (!isConnected(s) || !s.listed("tabs", kTab)) {
      ADD_FAILURE() << "no AnalogArray tab after connecting\n" << s.describe() << c.gui.transcript();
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
  bool waitFor(Check check, std::chrono::steady_clock::duration bound = kSettleBound) {
    return eventually(
        [&] {
          widgets = c.gui.texts();
          return check(widgets);
        },
        bound);
  }

  // Sends a hook command; false (with the reason) when the window refused it.
  bool send(const std::string& command) {
    const auto reply = c.gui.command(command);
    if (!reply.ok) ADD_FAILURE() << command << ": " << reply.error << "\n" << c.gui.transcript();
    return reply.ok;
  }

  Console c;
  bool up = false;
  std::vector<HookWidget> widgets;
};

}  // namespace

TEST(AnalogArraySession, VoaModesReadBackAndChangesReachTheArray) {
  sim::SimProcess sim(kSimExe, {"--profile", "analog-voa", "--steady"});
  ArrayConsole aa(sim);
  ASSERT_TRUE(aa.up);

  // The layout pass has read every channel's VOA back, and the loop shows the powers
  // the array reports after it.
  const auto settled = [](const std::vector<HookWidget>& w) {
    return named(w, slot("power", 0)) == "-   8.20 dBm" && named(w, slot("power", 1)) == "-   6.00 dBm" &&
           named(w, slot("mode", 23)) == "Constant Power" && named(w, slot("mode", 0)) == "Constant Absorption";
  };
  ASSERT_TRUE(aa.waitFor(settled, kFirstPassBound)) << describe(aa.widgets) << aa.c.gui.transcript();
  struct Row {
    int ch;
    const char *mode, *target, *unit;
  } rows[] = {
      {0, "Constant Absorption", "3.00", "dB"},
      {1, "Constant Power", "-6.00", "dBm"},
      {22, "Constant Absorption", "3.00", "dB"},
      {23, "Constant Power", "-7.10", "dBm"},
  };
  const std::regex powerText("[-+] *[0-9]+\\.[0-9]{2} dBm");
  for (const Row& r : rows) {
    SCOPED_TRACE("channel " + std::to_string(r.ch));
    const auto& w = aa.widgets;
    const bool power = r.unit == std::string("dBm");
    EXPECT_EQ(named(w, slot("name", r.ch)), "Channel " + std::to_string(r.ch)) << describe(w);
    EXPECT_TRUE(std::regex_match(named(w, slot("power", r.ch)).value_or(""), powerText)) << describe(w);
    EXPECT_EQ(named(w, slot("mode", r.ch)), r.mode) << describe(w);
    EXPECT_EQ(named(w, slot(power ? "ptarget" : "atarget", r.ch)), r.target) << describe(w);
    EXPECT_EQ(named(w, slot(power ? "atarget" : "ptarget", r.ch)), std::nullopt) << "only one target shows";
    EXPECT_EQ(named(w, slot("unit", r.ch)), r.unit) << describe(w);
    EXPECT_EQ(named(w, slot("update", r.ch)), "Update") << describe(w);
  }

  // Channel 0 switched to constant power: its power target (0 at power-up) passes the
  // whole input, which the array then reports.
  ASSERT_TRUE(aa.send("press " + slot("mode", 0)));
  EXPECT_TRUE(aa.waitFor([](const auto& w) {
    return named(w, slot("mode", 0)) == "Constant Power" && named(w, slot("ptarget", 0)) == "0.00" &&
           named(w, slot("unit", 0)) == "dBm" && named(w, slot("power", 0)) == "-   5.20 dBm";
  })) << describe(aa.widgets);
  // A power target of -6.50 dBm (64886 on the wire) holds the channel there.
  ASSERT_TRUE(aa.send("set " + slot("ptarget", 0) + " -6.5"));
  ASSERT_TRUE(aa.send("press " + slot("update", 0)));
  EXPECT_TRUE(aa.waitFor([](const auto& w) {
    return named(w, slot("ptarget", 0)) == "-6.50" && named(w, slot("power", 0)) == "-   6.50 dBm";
  })) << describe(aa.widgets);

  // Channel 1 switched to constant absorption (0 dB at power-up), then 2.50 dB by "Update".
  ASSERT_TRUE(aa.send("press " + slot("mode", 1)));
  EXPECT_TRUE(aa.waitFor([](const auto& w) {
    return named(w, slot("mode", 1)) == "Constant Absorption" && named(w, slot("atarget", 1)) == "0.00" &&
           named(w, slot("ptarget", 1)) == std::nullopt && named(w, slot("power", 1)) == "-   4.83 dBm";
  })) << describe(aa.widgets);
  ASSERT_TRUE(aa.send("set " + slot("atarget", 1) + " 2.5"));
  ASSERT_TRUE(aa.send("press " + slot("update", 1)));
  EXPECT_TRUE(aa.waitFor([](const auto& w) {
    return named(w, slot("atarget", 1)) == "2.50" && named(w, slot("power", 1)) == "-   7.33 dBm";
  })) << describe(aa.widgets);

  // "Update" follows the mode the array reports: channel 2, set to constant power on the
  // array behind the tab's back, shows it although its button showed absorption, and
  // then takes a power target.
  sim.command("set 0x30 2");
  sim.command("set 0x71 1");
  ASSERT_TRUE(aa.waitFor([&](const auto& w) {
    // The commands arrive on the simulator's own thread; its channel 2 power shows them.
    return named(w, slot("power", 2)) == "-   4.87 dBm";
  })) << describe(aa.widgets);
  ASSERT_TRUE(aa.send("press " + slot("update", 2)));
  EXPECT_TRUE(aa.waitFor([](const auto& w) {
    return named(w, slot("mode", 2)) == "Constant Power" && named(w, slot("unit", 2)) == "dBm" &&
           named(w, slot("ptarget", 2)).has_value();
  })) << describe(aa.widgets);
  ASSERT_TRUE(aa.send("set " + slot("ptarget", 2) + " -9"));
  ASSERT_TRUE(aa.send("press " + slot("update", 2)));
  EXPECT_TRUE(aa.waitFor([](const auto& w) {
    return named(w, slot("ptarget", 2)) == "-9.00" && named(w, slot("power", 2)) == "-   9.00 dBm";
  })) << describe(aa.widgets);

  // The array's input changes show in the labels, signs included: channel 0's input
  // now lies below its target, and channel 3 passes its whole input.
  sim.command("aa-power 0 -8");
  sim.command("aa-power 3 12.25");
  sim.command("set 0x30 3");
  sim.command("set 0x71 0");
  sim.command("set 0x72 0");
  EXPECT_TRUE(aa.waitFor([](const auto& w) {
    return named(w, slot("power", 0)) == "-   8.00 dBm" && named(w, slot("power", 3)) == "+  12.25 dBm";
  })) << describe(aa.widgets);
}

TEST(AnalogArraySession, ArrayWithoutVoaShowsPowersOnly) {
  sim::SimProcess sim(kSimExe, {"--profile", "analog", "--steady"});
  ArrayConsole aa(sim);
  ASSERT_TRUE(aa.up);
  // Without a VOA the power is the channel's input.
  ASSERT_TRUE(aa.waitFor(
      [](const auto& w) {
        return named(w, slot("power", 0)) == "-   5.20 dBm" && named(w, slot("power", 1)) == "-   4.83 dBm" &&
               named(w, slot("name", 23)) == "Channel 23";
      },
      kFirstPassBound))
      << describe(aa.widgets) << aa.c.gui.transcript();
  // The layout pass, done before the first powers show, has hidden the VOA controls.
  ASSERT_TRUE(aa.waitFor([](const auto& w) {
    for (int ch = 0; ch < 24; ++ch)
      for (const char* widget : {"mode", "ptarget", "atarget", "unit", "update"})
        if (named(w, slot(widget, ch))) return false;
    return true;
  })) << describe(aa.widgets);
  for (int ch = 0; ch < 24; ++ch) {
    EXPECT_EQ(named(aa.widgets, slot("name", ch)), "Channel " + std::to_string(ch)) << describe(aa.widgets);
    EXPECT_TRUE(named(aa.widgets, slot("power", ch))) << ch << describe(aa.widgets);
  }
}
