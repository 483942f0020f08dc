// lorvex-sim's run-time commands, in-process: which device each one reaches, what it
// refuses and says, and what it changes. The server is not started: the commands set
// what it and its device do, which needs no port.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnalogArrayModel.h"
#include "ChassisDevice.h"
#include "Commands.h"
#include "IcrBoardModel.h"
#include "Options.h"
#include "Presets.h"
#include "PtyServer.h"
#include "ScpiDevice.h"
#include "TempDir.h"

namespace {

enum class Kind { Laser, Icr, Analog, Text, Chassis, EmptyChassis };

// A device of one kind behind an unstarted server, and the target commands act on.
class Served {
 public:
  explicit Served(Kind kind) {
    std::unique_ptr<sim::Device> device;
    switch (kind) {
      case Kind::Laser:
      case Kind::Icr:
      case Kind::Analog: {
        const char* preset = kind == Kind::Laser ? "laser" : kind == Kind::Icr ? "icr" : "analog";
        auto d = sim::makeRegisterDevice(*sim::registerPreset(preset));
        registers_ = d.get();
        device = std::move(d);
        break;
      }
      case Kind::Text: {
        auto d = std::make_unique<sim::ScpiDevice>();
        text_ = d.get();
        device = std::move(d);
        break;
      }
      case Kind::Chassis:
      case Kind::EmptyChassis: {
        sim::ChassisConfig cfg;
        cfg.slots = kind == Kind::Chassis ? std::vector<int>{2, 3} : std::vector<int>{};
        auto d = std::make_unique<sim::ChassisDevice>(cfg);
        chassis_ = d.get();
        device = std::move(d);
        break;
      }
    }
    server_ = std::make_unique<sim::PtyServer>(std::move(device));
  }

  sim::Target target() const { return sim::Target{*server_, registers_, text_, chassis_}; }
  sim::PtyServer& server() { return *server_; }
  sim::RegisterDevice* registers() { return registers_; }
  sim::ScpiDevice* text() { return text_; }
  sim::ChassisDevice* chassis() { return chassis_; }

  // Whether the simulator goes on, and what it said.
  std::pair<bool, std::string> apply(const std::string& line) {
    std::ostringstream err;
    const bool goOn = sim::applyCommand(line, target(), err);
    return {goOn, err.str()};
  }

 private:
  std::unique_ptr<sim::PtyServer> server_;
  sim::RegisterDevice* registers_ = nullptr;
  sim::ScpiDevice* text_ = nullptr;
  sim::ChassisDevice* chassis_ = nullptr;
};

const char* kindName(Kind k) {
  constexpr const char* kNames[] = {"laser", "icr", "analog", "text", "chassis", "empty chassis"};
  return kNames[static_cast<int>(k)];
}

TEST(SimCommands, TakenRefusedOrReported) {
  struct Case {
    Kind kind;
    const char* line;
    std::string said;  // empty: taken silently
  } cases[] = {
      {Kind::Laser, "silent 1", ""},
      {Kind::Laser, "", ""},
      {Kind::Laser, "bogus 1", "lorvex-sim: bad command: bogus 1\n"},
      {Kind::Laser, "silent", "lorvex-sim: bad command: silent\n"},
      {Kind::Laser, "silent x", "lorvex-sim: bad command: silent x\n"},
      {Kind::Laser, "vanish-after 0x10", ""},
      {Kind::Laser, "baud 12345", "lorvex-sim: baud 12345: unsupported baud rate 12345\n"},
      {Kind::Laser, "set 0x42", "lorvex-sim: bad command: set 0x42\n"},
      {Kind::Laser, "set 0x42 70000", "lorvex-sim: set 0x42 70000: register value out of range\n"},
      {Kind::Laser, "pending-ms 0", ""},
      {Kind::Laser, "pending-ms -1", "lorvex-sim: bad command: pending-ms -1\n"},
      {Kind::Laser, "pending-ms 4000000", ""},  // no hour's bound at run time
      {Kind::Laser, "refuse-enable -1", "lorvex-sim: bad command: refuse-enable -1\n"},
      {Kind::Laser, "jump-table 16383", ""},
      {Kind::Laser, "jump-table 16384", "lorvex-sim: bad command: jump-table 16384\n"},
      {Kind::Laser, "ear-cp-every 65535", ""},
      {Kind::Laser, "ear-cp-every 65536", "lorvex-sim: bad command: ear-cp-every 65536\n"},
      {Kind::Laser, "dl-fail silent-after:2", ""},
      {Kind::Laser, "dl-fail later", "lorvex-sim: bad command: dl-fail later\n"},
      {Kind::Laser, "cp 5", ""},
      {Kind::Laser, "pd-range 0 1", "lorvex-sim: bad command: pd-range 0 1\n"},  // a laser has no photodiodes
      {Kind::Laser, "aa-power 0 1", "lorvex-sim: bad command: aa-power 0 1\n"},  // nor channels
      {Kind::Icr, "cp 5", ""},
      {Kind::Icr, "pd-range 8 256", ""},
      {Kind::Icr, "pd-range 9 1", "lorvex-sim: pd-range 9 1: photodiode channel must be 0..8\n"},
      {Kind::Icr, "pd-range 1", "lorvex-sim: bad command: pd-range 1\n"},
      {Kind::Icr, "pending-ms 5", "lorvex-sim: bad command: pending-ms 5\n"},  // not a laser
      {Kind::Analog, "aa-power 0x5 -15.5", ""},
      {Kind::Analog, "aa-power 1 x", "lorvex-sim: bad command: aa-power 1 x\n"},
      {Kind::Analog, "aa-power 0 400", "lorvex-sim: aa-power 0 400: input power must be -327.68..327.67 dBm\n"},
      {Kind::Text, "truncate", ""},
      {Kind::Text, "report ", "lorvex-sim: bad command: report \n"},
      {Kind::Text, "cp 5", "lorvex-sim: bad command: cp 5\n"},
      {Kind::Chassis, "pending-ms 5", ""},
      {Kind::Chassis, "set 0x42 7", ""},
      {Kind::Chassis, "garbage 1", ""},
      {Kind::Chassis, "truncate", "lorvex-sim: bad command: truncate\n"},
      {Kind::EmptyChassis, "cp 5", "lorvex-sim: bad command: cp 5\n"},
      {Kind::EmptyChassis, "logout", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kindName(c.kind)) + ": " + c.line);
    Served s(c.kind);
    const auto [goOn, said] = s.apply(c.line);
    EXPECT_TRUE(goOn);
    EXPECT_EQ(said, c.said);
  }
}

TEST(SimCommands, QuitEndsWhateverFollows) {
  for (const char* line : {"quit", "quit now", "  quit"}) {
    Served s(Kind::Text);
    EXPECT_EQ(s.apply(line), std::make_pair(false, std::string())) << line;
  }
}

// Every command is refused on a device without what it reaches.
TEST(SimCommands, EachIsRefusedWithoutWhatItReaches) {
  auto lacking = [](sim::Reach r) {
    switch (r) {
      case sim::Reach::Text:
      case sim::Reach::Chassis:
        return Kind::Laser;
      case sim::Reach::Lasers:
        return Kind::Icr;
      default:
        return Kind::Text;
    }
  };
  int checked = 0;
  for (const sim::Option& o : sim::options()) {
    if (o.command.empty() || o.reach == sim::Reach::Server) continue;
    const std::string line = std::string(o.command) + " 1 1";
    Served s(lacking(o.reach));
    EXPECT_EQ(s.apply(line).second, "lorvex-sim: bad command: " + line + "\n") << kindName(lacking(o.reach));
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

TEST(SimCommands, ChangeTheDeviceAndTheServer) {
  Served laser(Kind::Laser);
  laser.apply("baud 19200");
  EXPECT_EQ(laser.server().baud(), 19200);
  laser.apply("set 0x42 1234");
  EXPECT_EQ(laser.registers()->registerValue(0x42), 1234);
  laser.apply("jump-table 4");
  EXPECT_EQ(dynamic_cast<sim::LaserModel&>(*laser.registers()).jumpTable().size(), 4u);

  Served chassis(Kind::Chassis);
  chassis.apply("set 0x42 77");
  for (int slot : {2, 3}) EXPECT_EQ(chassis.chassis()->laser(slot)->registerValue(0x42), 77) << slot;

  Served text(Kind::Text);
  text.apply("set-wavelength 1530");
  text.apply("firmware-lines 0x7");
  EXPECT_EQ(text.text()->wavelength(), 1530);
  EXPECT_EQ(text.text()->firmwareLines(), 7);
  lorvex::testing::TempDir dir;
  const std::string file = (dir.path() / "report").string();
  EXPECT_EQ(text.apply("report " + file).second, "");
  EXPECT_EQ(lorvex::testing::readFile(file), "wavelength 1530\nfirmware-lines 7\n");
}

}  // namespace
