// The rate a port last answered at, kept in Configuration.txt: probed once before the
// usual discovery when the same port opens again, over a scripted port that answers
// only at the device's own rate.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "FakeLink.h"
#include "TempDir.h"
#include "link/CommunicationLog.h"
#include "link/Frame.h"
#include "link/ITLAComms.h"
#include "session/RememberedRate.h"
#include "state/Configuration.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

using namespace lorvex;
using namespace lorvex::testing;

namespace {

// Configuration.txt with `text`, loaded.
struct ConfigurationFile {
  TempDir dir;
  Parameters parameters;
  Configuration configuration{parameters, dir.path() / "Configuration.txt", [](const std::string&) {}};
  explicit ConfigurationFile(const std::string& text) {
    std::ofstream(dir.path() / "Configuration.txt", std::ios::binary) << text;
    configuration.load_config();
  }
};

// A link whose ports hold a device answering at `deviceRate` only (0: at none); every
// opening's rate is recorded.
struct ScriptedPorts {
  explicit ScriptedPorts(int deviceRate) : deviceRate(deviceRate) {}
  int deviceRate;
  std::vector<int> opened;
  RecordingContext ctx;
  TempDir dir;
  CommunicationLog log{ctx, dir.path()};
  ITLAComms comms{log, ctx, [this](const std::string&, int baud, double) {
                    opened.push_back(baud);
                    auto port = std::make_unique<FakePort>();
                    port->setBaudRate(baud);
                    if (baud == this->deviceRate)
                      answerFrames(*port,
                                   [](const std::array<std::uint8_t, 4>& req) { return buildReply(0, req[1], 0); });
                    OpenResult r;
                    r.port = std::move(port);
                    return r;
                  }};
};

const std::vector<int> kUsualOrder = {9600, 9600, 19200, 38400, 57600, 115200};

}  // namespace

TEST(RememberedRate, IsProbedOnceFirstOnItsOwnPortAndNeverInPlaceOfTheUsualOrder) {
  struct Case {
    const char* what;
    const char* file;  // Configuration.txt
    int deviceRate;    // 0: nothing answers
    std::vector<int> opened;
  } cases[] = {
      {"the remembered rate answers the first probe", "PORT=COM5 \nBAUDRATE=115200 \n", 115200, {115200}},
      {"the remembered rate is silent: the usual order finds the device",
       "PORT=COM5 \nBAUDRATE=115200 \n",
       38400,
       {115200, 9600, 9600, 19200, 38400}},
      {"nothing answers: one probe more, then the whole usual order",
       "PORT=COM5 \nBAUDRATE=57600 \n",
       0,
       {57600, 9600, 9600, 19200, 38400, 57600, 115200}},
      {"a rate remembered for another port", "PORT=COM4 \nBAUDRATE=115200 \n", 115200, kUsualOrder},
      {"no rate remembered", "PORT=COM5 \n", 115200, kUsualOrder},
      {"an empty entry", "PORT=COM5 \nBAUDRATE= \n", 115200, kUsualOrder},
      {"not a number", "PORT=COM5 \nBAUDRATE=fast \n", 115200, kUsualOrder},
      {"a number with more after it", "PORT=COM5 \nBAUDRATE=115200baud \n", 115200, kUsualOrder},
      {"a rate below the list", "PORT=COM5 \nBAUDRATE=4800 \n", 115200, kUsualOrder},
      {"a rate above the list", "PORT=COM5 \nBAUDRATE=230400 \n", 115200, kUsualOrder},
      {"a negative rate", "PORT=COM5 \nBAUDRATE=-9600 \n", 115200, kUsualOrder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigurationFile file(c.file);
    ScriptedPorts ports(c.deviceRate);
    const ITLAComms::Opened link =
        ports.comms.ITLAConnect("COM5", 9600, session::rememberedRate(file.configuration, "COM5"));
    EXPECT_EQ(ports.opened, c.opened);
    if (c.deviceRate == 0) {
      EXPECT_FALSE(link.port);
      EXPECT_EQ(link.code, ITLA_ERROR_SERBAUD);
      continue;
    }
    ASSERT_TRUE(link.port);
    EXPECT_EQ(link.port->baudRate(), c.deviceRate);
  }
}

// What a connect leaves for the next one: the port and the rate its register link found,
// or, for a link without a discovered rate, no rate that could stand for this port.
TEST(RememberedRate, AConnectKeepsItsPortWithItsRateOnly) {
  struct Case {
    const char* what;
    const char* before;  // Configuration.txt
    std::optional<int> rate;
    std::optional<std::string> stored;  // BAUDRATE afterwards
  } cases[] = {
      {"a register link", "", 115200, "115200"},
      {"another port replaces the rate", "PORT=COM4 \nBAUDRATE=57600 \n", 9600, "9600"},
      {"a text device empties the rate left from before", "PORT=COM5 \nBAUDRATE=57600 \n", std::nullopt, ""},
      {"a text device adds no entry", "PORT=COM4 \n", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigurationFile file(c.before);
    session::rememberConnection(file.configuration, "COM5", c.rate);
    EXPECT_EQ(file.configuration.get_config(keys::PORT), "COM5");
    EXPECT_EQ(file.configuration.get_config(keys::BAUDRATE), c.stored);
    ASSERT_TRUE(file.configuration.save_config());
    // The next start reads the same.
    Parameters parameters;
    Configuration again(parameters, file.configuration.file(), [](const std::string&) {});
    again.load_config();
    EXPECT_EQ(session::rememberedRate(again, "COM5"), c.rate);
    EXPECT_EQ(session::rememberedRate(again, "COM4"), std::nullopt);
  }
}
