// Identification of every simulated device type over a pseudo-terminal, and
// lorvexctl poll writing the data log.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "LinkStack.h"
#include "Presets.h"
#include "PtyServer.h"
#include "RunCommand.h"
#include "SimProcess.h"
#include "state/DeviceIdentification.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

using namespace lorvex;
using namespace lorvex::testing;

// Every round builds its own server, link stack and parameters, so nothing found for one preset
// can satisfy the checks of the next. The server is declared before the link stack and therefore
// outlives it.
TEST(IdentificationOverTheWire, EveryDeviceType) {
  struct Case {
    const char* preset;
    const char* type;
    const char* serial;
  } cases[] = {
      {"lxtr700", "LXTR700", "LX70000123"},
      {"lxtr600", "LXTR600", "KTVM00012345"},
      {"itla", "ITLA", "KTVN00054321"},
      {"generic", "Generic", "AC123"},
      {"icr", "ICR", "RB0700042"},
      {"icr40", "ICR", "RB0700042"},
      {"analog", "AnalogArray", "AM8200007"},
      {"analog-voa", "AnalogArray", "AM8200007"},
  };
  for (const auto& c : cases) {
    auto cfg = sim::registerPreset(c.preset);
    // Fatal, because the next line dereferences cfg; an unknown preset ends the whole test, not
    // just its round.
    ASSERT_TRUE(cfg.has_value()) << c.preset;
    sim::PtyServer server(sim::makeRegisterDevice(*cfg));
    server.start();
    LinkStack s;
    ASSERT_TRUE(s.router.ITLAConnect(server.portPath())) << c.preset;
    Parameters p;
    DeviceIdentification(s.router, p).GetDeviceData();
    EXPECT_EQ(p.Get_Parameter(keys::DeviceType).text(), c.type) << c.preset;
    EXPECT_EQ(p.Get_Parameter(keys::Serial).text(), c.serial) << c.preset;
    EXPECT_TRUE(p.Get_Parameter(keys::Interupts).isTrue()) << c.preset;
    const std::string type = c.type;
    if (type == "LXTR700") {
      EXPECT_EQ(p.Get_Parameter(keys::SilkSweepRange), Value(50));
      EXPECT_EQ(p.Get_Parameter(keys::FWTimeStamp), Value(10363));
      EXPECT_EQ(p.Get_Parameter(keys::OIF1_3).text(), "True");
      EXPECT_EQ(p.Get_Parameter(keys::FTF), Value(-500));
    }
    if (type == "ICR") {
      // Both ICR presets give the same type and serial; of the values checked here only the class,
      // 40 or 20, tells them apart.
      EXPECT_EQ(p.Get_Parameter(keys::ICRclass), Value(std::string(c.preset) == "icr40" ? 40 : 20)) << c.preset;
    }
    if (type == "AnalogArray") {
      EXPECT_EQ(p.Get_Parameter(keys::AAVOA), Value(std::string(c.preset) == "analog-voa")) << c.preset;
    }
    s.router.ITLADisconnect();
  }
}

// Each case starts the simulator with an option that limits or refuses one thing. A limit of 250
// becomes the range, a refused speed gives 0, and refusing 104 leaves the range at 50 but turns
// the OIF text to False.
TEST(IdentificationOverTheWire, SweepProbeRestoresAndOifRefusal) {
  struct Case {
    std::vector<std::string> args;
    long range;
    const char* oif;
  } cases[] = {
      {{"--sweep-limit", "250"}, 250, "True"},
      {{"--refuse-sweep-speed"}, 0, "True"},
      {{"--refuse-oif", "104"}, 50, "False"},
  };
  for (const auto& c : cases) {
    sim::SimProcess sim(LORVEX_SIM_EXE, c.args);
    LinkStack s;
    ASSERT_TRUE(s.router.ITLAConnect(sim.port()));
    // Read before identification, which probes these two registers; the readings at the end are
    // held against them.
    const Reply amplitude = s.router.ITLA(REG_Ssweepamp);
    const Reply speed = s.router.ITLA(REG_Ssweepspeed);
    Parameters p;
    DeviceIdentification(s.router, p).GetDeviceData();
    EXPECT_EQ(p.Get_Parameter(keys::SilkSweepRange), Value(c.range)) << c.args[0];
    EXPECT_EQ(p.Get_Parameter(keys::OIF1_3).text(), c.oif) << c.args[0];
    // The probe leaves the sweep registers as it found them.
    EXPECT_EQ(s.router.ITLA(REG_Ssweepamp).number(), amplitude.number()) << c.args[0];
    EXPECT_EQ(s.router.ITLA(REG_Ssweepspeed).number(), speed.number()) << c.args[0];
    s.router.ITLADisconnect();
  }
}

TEST(LorvexctlEndToEnd, PollWritesTheDataLog) {
  TempDir dir;
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--steady"});
  const auto r =
      runCommand("cd " + dir.path().string() + " && " + LORVEX_CTL_EXE + " --port " + sim.port() + " poll --seconds 2");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::filesystem::path data;
  // The DATA file, beside it the session CSV.
  for (const auto& e : std::filesystem::directory_iterator(dir.path() / "Logfiles"))
    if (e.path().extension() == ".txt") data = e.path();
  ASSERT_FALSE(data.empty());
  EXPECT_TRUE(std::regex_match(data.filename().string(), std::regex(R"(DATA_LX70000123_\d{4}(-\d{1,2}){5}\.txt)")))
      << data;
  const std::string text = readFile(data);
  // An empty first line, then one line per row, each pair followed by a blank, no final line end.
  const std::string num = R"(-?\d+\.\d{3})";
  const std::regex line("Timestamp = " + num + " Runtime = " + num + " power\\(dBm\\) = 13\\.500 NOP = " + num +
                        " gaincurrent\\(mA\\) = " + num + " TECcurrent\\(mA\\) = " + num +
                        " lasertemp\\(C\\) = " + num + " ambienttemp\\(C\\) = " + num + " ");
  ASSERT_GE(text.size(), 2u);
  ASSERT_EQ(text[0], '\n');
  EXPECT_NE(text.back(), '\n');
  std::size_t rows = 0, start = 1;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    EXPECT_TRUE(std::regex_match(text.substr(start, end - start), line)) << text.substr(start, end - start);
    ++rows;
    start = end + 1;
  }
  EXPECT_GE(rows, 2u);
}
