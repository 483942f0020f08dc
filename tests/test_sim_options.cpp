// lorvex-sim's command line: the option table's bounds, what it refuses, which profile
// takes which option, where the values land, and that --help and sim/README.md agree.

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OptionParser.h"
#include "Options.h"
#include "RunCommand.h"
#include "Setup.h"
#include "Usage.h"

namespace {

using namespace std::chrono_literals;

// The arguments start after the program's name.
sim::Parsed parse(const std::vector<std::string>& args) { return sim::parseCommandLine(args); }

// The setup of a command line that must parse; an empty one when it does not.
sim::Setup setupOf(const std::vector<std::string>& args) {
  // The expectation prints the parser's message but does not end the test, so the caller goes on
  // with a default setup and its own checks then fail as well.
  sim::Parsed p = parse(args);
  EXPECT_FALSE(p.exitCode) << p.message;
  return p.exitCode ? sim::Setup{} : std::move(p.setup);
}

// One numeric option with the range it accepts, both ends included.
struct Bounds {
  const char* option;
  long low;
  std::optional<long> high;  // none: any int that is not negative
};

// Written out here rather than read from the table, so that a changed bound shows.
const Bounds kBounds[] = {
    {"--board-version", 0, 0xFFFF},
    {"--channels", 1, 24},
    {"--sweep-limit", 0, std::nullopt},
    {"--refuse-oif", 101, 107},
    {"--pending-ms", 0, 3600000},
    {"--settle-ms", 0, 3600000},
    {"--calibrate-ms-per-channel", 0, 3600000},
    {"--jump-table", 0, 0x3FFF},
    {"--ear-cp-every", 0, 0xFFFF},
    {"--ear-cp-ms", 0, 3600000},
    {"--init-check-ms", 0, 3600000},
    {"--ray-bytes", 1, 1 << 26},
    {"--ray-seed", 0, std::nullopt},
};

// The exact text, not a fragment: 25 for --channels gives "takes 1..24, not 25". An open range is
// worded without the value, which fits because the rows without a high end start at 0.
std::string refusal(const Bounds& b, long v) {
  const std::string name = b.option;
  if (!b.high) return "lorvex-sim: " + name + " must not be negative\n";
  return "lorvex-sim: " + name + " takes " + std::to_string(b.low) + ".." + std::to_string(*b.high) + ", not " +
         std::to_string(v) + "\n";
}

TEST(SimOptions, NumbersAreTakenAtTheirBoundsAndRefusedJustOutside) {
  for (const Bounds& b : kBounds) {
    SCOPED_TRACE(b.option);
    // Without an upper bound the largest int must still be accepted, and nothing above it is
    // tried; the only value outside is then -1.
    const long high = b.high.value_or(INT_MAX);
    // Parsing does not ask whether an option suits the profile, so each can stand alone here. That
    // --ray-seed needs --make-ray, for example, is found later by setupProblem.
    for (long v : {b.low, high}) EXPECT_FALSE(parse({b.option, std::to_string(v)}).exitCode) << v;
    std::vector<long> outside = {b.low - 1};
    if (b.high) outside.push_back(*b.high + 1);
    for (long v : outside) {
      const sim::Parsed p = parse({b.option, std::to_string(v)});
      EXPECT_EQ(p.exitCode, 2) << v;
      EXPECT_EQ(p.message, refusal(b, v));
    }
  }
}

// Looks from the program's table back to kBounds, so a new bounded option fails here until its
// limits are written down above.
TEST(SimOptions, EveryBoundedNumberHasItsBoundsTested) {
  std::set<std::string> tested;
  for (const Bounds& b : kBounds) tested.insert(b.option);
  for (const sim::Option& o : sim::options()) {
    // The full range of int means no bounds. Narrowing one end is enough to count, as with
    // --sweep-limit, which has only a low end.
    const bool bounded = o.range.low != INT_MIN || o.range.high != INT_MAX;
    if (o.kind != sim::Kind::Number || !bounded) continue;
    EXPECT_TRUE(tested.count(std::string(o.name))) << o.name << " is bounded: add it to kBounds";
  }
}

TEST(SimOptions, NamesAndCommandsAreEachInTheTableOnce) {
  std::set<std::string_view> names, commands;
  for (const sim::Option& o : sim::options()) {
    SCOPED_TRACE(std::string(o.name) + " " + std::string(o.command));
    EXPECT_FALSE(o.name.empty() && o.command.empty()) << "a row with neither option nor command";
    // insert() reports false for a name already present. Names and aliases share one set, so an
    // alias may not equal another row's option either; empty fields are skipped because a row may
    // lack them.
    for (std::string_view n : {o.name, o.alias}) EXPECT_TRUE(n.empty() || names.insert(n).second) << n;
    EXPECT_TRUE(o.command.empty() || commands.insert(o.command).second);
    // What a row does is there for the way it is given.
    EXPECT_EQ(!o.name.empty() && o.kind != sim::Kind::Help, o.set || o.edit);
    // Each !! turns a handler into 0 or 1, so the sum counts those that are set: exactly one for a
    // row with a command, none for a row without.
    const int actions = !!o.act + !!o.eachDevice + !!o.eachLaser + !!o.run;
    EXPECT_EQ(actions, o.command.empty() ? 0 : 1);
  }
}

TEST(SimOptions, WhatTheCommandLineRefuses) {
  const std::string usage = sim::usageText();
  struct Case {
    std::vector<std::string> args;
    std::string message;  // before the usage, where that follows
    // The usage follows when the command line itself is malformed: an unknown option, or one
    // missing its value. A value that was given but is wrong gets its one line only.
    bool usageFollows;
  } cases[] = {
      {{"--bogus"}, "lorvex-sim: unknown option: --bogus\n", true},
      {{""}, "lorvex-sim: unknown option: \n", true},
      // A run-time command is not an option.
      {{"--vanish"}, "lorvex-sim: unknown option: --vanish\n", true},
      {{"vanish"}, "lorvex-sim: unknown option: vanish\n", true},
      {{"--steady", "--cp-ms"}, "lorvex-sim: --cp-ms needs a value\n", true},
      {{"--cp-ms", "x"}, "lorvex-sim: --cp-ms: not a number: x\n", false},
      {{"--baud", ""}, "lorvex-sim: --baud: not a number: \n", false},
      // Beyond an int: refused, not wrapped into the range.
      {{"--channels", "4294967297"}, "lorvex-sim: --channels takes 1..24, not 4294967297\n", false},
      {{"--profile", "icr41"},
       "lorvex-sim: unknown profile: icr41 (known: laser, lxtr700, lxtr600, itla, generic, icr, icr40, analog, "
       "analog-voa, text, chassis-idp, chassis-dx)\n",
       false},
      {{"--dl-fail", "later"},
       "lorvex-sim: --dl-fail takes one of none, abort, init-write, ear, done, init-check, dlstatus, pending, "
       "silent-after:N, not later\n",
       false},
      {{"--slots", "2,x"}, "lorvex-sim: --slots: not a list of slots: 2,x\n", false},
      // The first refused option ends it, whatever follows.
      {{"--channels", "0", "--help"}, "lorvex-sim: --channels takes 1..24, not 0\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const sim::Parsed p = parse(c.args);
    EXPECT_EQ(p.exitCode, 2);
    EXPECT_EQ(p.message, c.usageFollows ? c.message + usage : c.message);
  }
  // Help ends the parsing where it stands, so the unknown option behind it goes unnoticed and the
  // exit code is 0. It does not rescue a refused option before it, as the last case above shows.
  for (const char* help : {"--help", "-h"}) {
    const sim::Parsed p = parse({"--steady", help, "--bogus"});
    EXPECT_EQ(p.exitCode, 0) << help;
    EXPECT_EQ(p.message, usage) << help;
  }
}

// These command lines all parse; setupProblem then judges the options and the profile together.
// Rows without --profile get the default, which takes neither --slots nor --fwversion.
TEST(SimOptions, EachProfileTakesItsOwnOptions) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> problem;
  } cases[] = {
      {{"--profile", "text", "--cp-ms", "5"}, "--cp-ms does not apply to this profile"},
      {{"--profile", "chassis-dx", "--cp-ms", "5"}, std::nullopt},  // for the lasers in its slots
      {{"--profile", "icr", "--channels", "8"}, std::nullopt},      // any register device
      {{"--slots", "2"}, "--slots does not apply to this profile"},
      {{"--profile", "chassis-idp", "--slots", "2", "--password", "pw"}, std::nullopt},
      {{"--fwversion", "3"}, "--fwversion does not apply to this profile"},
      {{"--profile", "text", "--fwversion", "3", "--wavelength", "1530"}, std::nullopt},
      {{"--profile", "text", "--model", "M", "--serial", "S", "--steady"}, std::nullopt},
      {{"--profile", "chassis-dx", "--wavelength", "1530"}, "--wavelength does not apply to this profile"},
      // Register-device options are reported first, whatever the order.
      {{"--slots", "2", "--cp-ms", "1", "--profile", "text"}, "--cp-ms does not apply to this profile"},
      {{"--profile", "text", "--slots", "2", "--release", "R"}, "--release does not apply to this profile"},
      {{"--ray-seed", "3"}, "--ray-bytes and --ray-seed go with --make-ray"},
      {{"--baud", "12345"}, "unsupported baud rate 12345"},
      {{"--profile", "chassis-idp", "--baud", "9600"}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Some rows share their first argument, so the trace adds the last one to tell them apart.
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    EXPECT_EQ(sim::setupProblem(setupOf(c.args)), c.problem);
  }
}

TEST(SimOptions, ValuesLandInTheSetup) {
  // Register-device options apply on top of the preset, before or after --profile.
  const sim::Setup itla =
      setupOf({"--serial", "KTVN99", "--profile", "itla", "--cp-ms", "0x10", "--jump-table", "010"});
  const sim::LaserConfig cfg = itla.laserConfig();
  // The serial was given before --profile, yet the preset does not overwrite it; the manufacturer,
  // which was not given, comes from the preset.
  EXPECT_EQ(cfg.serial, "KTVN99");
  EXPECT_EQ(cfg.manufacturer, "Lorvex Photonics");
  // Numbers may carry a C-style prefix: 0x10 is 16 ms, and the leading zero of 010 makes it octal,
  // so the jump table has 8 entries and not 10.
  EXPECT_EQ(cfg.busyTime, 16ms);
  EXPECT_EQ(cfg.jumpTable, 8);
  EXPECT_EQ(cfg.pendingTime, 3000ms) << "a served laser settles as a real one";
  // No --baud was given, so the rate follows the profile: 9600 here and 115200 for chassis-dx
  // below. The published name follows the profile in the same way unless --no-publish empties it.
  EXPECT_EQ(itla.serverOptions().baud, 9600);
  EXPECT_EQ(itla.serverOptions().publishAs, "itla");

  const sim::Setup chassis = setupOf({"--profile", "chassis-dx", "--slots", "2,3", "--no-publish", "--steady",
                                      "--dl-fail", "silent-after:3", "--pending-ms", "0"});
  EXPECT_EQ(chassis.profile, sim::Profile::ChassisDx);
  EXPECT_EQ(chassis.chassis.slots, (std::vector<int>{2, 3}));
  EXPECT_EQ(chassis.serverOptions().baud, 115200);
  EXPECT_EQ(chassis.serverOptions().publishAs, "");
  EXPECT_EQ(chassis.laserConfig().powerWobble, 0);
  // A 0 that was given must be told from no value at all, which would yield the 3000 ms seen
  // above.
  EXPECT_EQ(chassis.laserConfig().pendingTime, 0ms);
  // The number after the colon is kept beside the step it belongs to.
  EXPECT_EQ(chassis.laserConfig().downloadFault, (sim::DownloadFault{sim::DownloadStep::SilentAfter, 3}));

  const sim::Setup text = setupOf({"--profile", "text", "--model", "M", "--steady", "--baud", "19200", "--silent",
                                   "--badsum", "-1", "--stdin-control"});
  EXPECT_EQ(text.text.model, "M");
  // The same --steady that stilled the laser's wobble above has to reach the text device's own
  // setting here.
  EXPECT_EQ(text.text.powerWobble, 0);
  EXPECT_EQ(text.serverOptions().baud, 19200);
  EXPECT_TRUE(text.server.silent);
  // The -1 is taken as the value of --badsum although it begins with a dash like an option.
  EXPECT_EQ(text.server.badChecksum, -1);
  EXPECT_TRUE(text.stdinControl);

  const sim::Setup ray = setupOf({"--make-ray", "a.ray", "--ray-bytes", "7"});
  EXPECT_EQ(ray.makeRay, "a.ray");
  EXPECT_EQ(ray.rayBytes, 7);
  EXPECT_FALSE(ray.raySeed);
}

// The fenced block after "`lorvex-sim --help` prints".
std::string readmeUsage() {
  // Built from this source file's path, so the working directory does not matter if the compiler
  // was given an absolute path. The two parent steps climb from tests to the project's root.
  const auto readme = std::filesystem::path(__FILE__).parent_path().parent_path() / "sim" / "README.md";
  // A file that cannot be opened leaves the text empty, and the search for the intro then reports
  // the missing block.
  std::ifstream in(readme);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  const std::string intro = "`lorvex-sim --help` prints";
  const std::string open = "```text\n", close = "```\n";
  const auto at = text.find(intro);
  // Problems come back as text in angle brackets, so the caller's comparison fails and shows the
  // reason.
  if (at == std::string::npos) return "<no usage block in " + readme.string() + ">";
  const auto begin = text.find(open, at);
  // Without an opening fence begin is npos, and adding to it would wrap round to a small position.
  // Passing npos on to end lets one check cover both fences.
  const auto end = begin == std::string::npos ? begin : text.find(close, begin + open.size());
  if (end == std::string::npos) return "<an unclosed usage block>";
  // The fences are cut off, but the newline before the closing one stays, as the last line of the
  // usage ends with one too.
  return text.substr(begin + open.size(), end - begin - open.size());
}

// Each group of the usage has a title; a row of a kind without one would go unlisted.
TEST(SimOptions, UsageListsEveryOptionAndCommand) {
  const std::string usage = sim::usageText();
  // The line break and two spaces tie the term to the start of an entry; a mention inside another
  // option's description does not count.
  auto listed = [&](std::string_view term) { return usage.find("\n  " + std::string(term)) != std::string::npos; };
  for (const sim::Option& o : sim::options()) {
    EXPECT_TRUE(o.name.empty() || listed(o.name)) << o.name;
    EXPECT_TRUE(o.command.empty() || listed(o.command)) << o.command;
  }
}

TEST(SimOptions, ReadmeShowsTheUsage) {
  EXPECT_EQ(readmeUsage(), sim::usageText()) << "copy lorvex-sim --help into sim/README.md";
}

#ifdef LORVEX_SIM_EXE
// Runs the built program, which the other tests bypass by calling the parser directly: the text
// has to be printed and the exit code has to reach the shell.
TEST(SimOptions, ExecutablePrintsTheUsage) {
  const auto r = lorvex::testing::runCommand(std::string(LORVEX_SIM_EXE) + " --help");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, sim::usageText());
  const auto bad = lorvex::testing::runCommand(std::string(LORVEX_SIM_EXE) + " --bogus");
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.output, "lorvex-sim: unknown option: --bogus\n" + sim::usageText());
}
#endif

}  // namespace
