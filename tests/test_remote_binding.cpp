// The command tree bound to the console, against a scripted link: what each command
// sends on the wire and in which order, how many transactions it takes and that each
// is marked with its client, the units and limits of the Settings tab, -221 for a
// frequency with the output on, and that no reading the device did not send becomes a
// number. Then against the in-process simulated laser: its own rules answer.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "LaserModel.h"
#include "ScriptedLink.h"
#include "SimLaserLink.h"
#include "TempDir.h"
#include "link/ITLAConstants.h"
#include "measurement/Channels.h"
#include "measurement/Measurementlog.h"
#include "measurement/Measurements.h"
#include "remote/AccessToken.h"
#include "remote/CommandTable.h"
#include "remote/ConsoleAccess.h"
#include "remote/ConsoleBinding.h"
#include "remote/WriteLock.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/ThreadRegistry.h"

using namespace lorvex;
using namespace lorvex::testing;
namespace remote = lorvex::remote;

namespace {

using Request = std::tuple<int, int, int>;  // register, data, rw

// What identification leaves for a laser of 191.5 to 196.25 THz, 7 to 13.5 dBm, +-6 GHz.
void identifyLaser(Parameters& p) {
  p.Add_Parameter(keys::Manufacturer, "Lorvex");
  p.Add_Parameter(keys::Model, "LXTR700");
  p.Add_Parameter(keys::Serial, "LX70000123");
  p.Add_Parameter(keys::Release, "PV2.0.0:FW8.0.9");
  p.Add_Parameter(keys::DeviceType, "LXTR700");
  p.Add_Parameter(keys::HushAvailable, false);
  p.Add_Parameter(keys::LFL, 191.5);
  p.Add_Parameter(keys::LFH, 196.25);
  p.Add_Parameter(keys::OPSL, 700L);
  p.Add_Parameter(keys::OPSH, 1350L);
  p.Add_Parameter(keys::FTFR, 6000L);
  p.Add_Parameter(keys::Connected, true);
}

// The console's side over a link: every transaction the binding opens is recorded with
// its client, and every request with the transaction it went in.
struct Console {
  explicit Console(RegisterLink& device) : device(device) {
    identifyLaser(parameters);
    remote::bindConsole(table, lock, token, access);
  }

  class Recorded final : public RegisterLink {
   public:
    Recorded(Console& c, int id) : c_(c), id_(id) {}
    Reply ITLA(int reg, int data, int rw) override {
      c_.requestIn.push_back(id_);
      return c_.device.ITLA(reg, data, rw);
    }
    Reply ITLA(const std::string& command) override { return c_.device.ITLA(command); }
    int ITLALastError() const override { return c_.device.ITLALastError(); }

   private:
    Console& c_;
    int id_;
  };

  // The answers of `line`, then its error entry.
  std::pair<std::vector<std::string>, std::string> run(const std::string& line) {
    auto answers = table.runLine(client, line);
    const auto error = table.runLine(client, ":SYST:ERR?");
    return {answers, error.empty() ? std::string("(none)") : error.front()};
  }

  RegisterLink& device;
  TempDir dir;
  Parameters parameters;
  Measurementlog series{parameters, dir.path(), [](const std::string&) {}};
  Measurements measurements{device, parameters, series};
  ThreadRegistry threads;
  bool connected = true;
  std::vector<std::string> transactions;  // the client of each, in order
  std::vector<int> requestIn;             // per request: its transaction
  remote::ConsoleAccess access{
      .parameters = parameters,
      .measurements = measurements,
      .threads = threads,
      .transaction = [this](const std::string& client) -> std::unique_ptr<RegisterLink> {
        transactions.push_back(client);
        return std::make_unique<Recorded>(*this, static_cast<int>(transactions.size()) - 1);
      },
      .registerDevice = [this] { return connected; },
      .timing = {std::chrono::milliseconds(1), std::chrono::milliseconds(50)},
  };
  remote::WriteLock lock;
  remote::InlineExecutor executor;
  remote::AccessToken token{"secret"};
  remote::CommandTable table{lock, executor};
  remote::ClientState client{1, "127.0.0.1:1001", true};
};

struct WireCase {
  const char* name;
  const char* line;
  std::vector<std::pair<int, long>> registers;  // what the device holds; others answer XE
  std::vector<Request> requests;                // on the wire, in order
  std::vector<std::string> answers;
  const char* error;         // the error entry starts so
  std::size_t transactions;  // how many the command took
};

void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

constexpr int R = 0, W = 1;

const WireCase kWireCases[] = {
    // The output check, FCF1 and FCF2 in 0.1 GHz as the tab writes them, their read-back: one transaction.
    {"FrequencySet",
     ":SOUR:FREQ 193.4125THZ",
     {{REG_Resena, 0}, {REG_Fcf1, 193}, {REG_Fcf2, 4125}},
     {{REG_Resena, 0, R}, {REG_Fcf1, 193, W}, {REG_Fcf2, 4125, W}, {REG_Fcf1, 0, R}, {REG_Fcf2, 0, R}},
     {},
     "0,",
     1},
    {"FrequencyInGhzTruncatesAsTheTab",
     ":SOURCE:FREQUENCY:CW 193412.55GHZ",
     {{REG_Resena, 0}, {REG_Fcf1, 193}, {REG_Fcf2, 4125}},
     {{REG_Resena, 0, R}, {REG_Fcf1, 193, W}, {REG_Fcf2, 4125, W}, {REG_Fcf1, 0, R}, {REG_Fcf2, 0, R}},
     {},
     "0,",
     1},
    {"FrequencyWithTheOutputOnIsASettingsConflict",
     ":SOUR:FREQ 193.1THZ",
     {{REG_Resena, 8}},
     {{REG_Resena, 0, R}},
     {},
     "-221,\"Settings conflict;the frequency is set only with the output off",
     1},
    {"FrequencyOutOfRangeSendsNothing", ":SOUR:FREQ 197THZ", {}, {}, {}, "-222,\"Data out of range;1.97E+14 Hz", 0},
    {"FrequencyMaxIsTheTabsLimit",
     ":SOUR:FREQ MAX",
     {{REG_Resena, 0}, {REG_Fcf1, 196}, {REG_Fcf2, 2500}},
     {{REG_Resena, 0, R}, {REG_Fcf1, 196, W}, {REG_Fcf2, 2500, W}, {REG_Fcf1, 0, R}, {REG_Fcf2, 0, R}},
     {},
     "0,",
     1},
    {"FrequencyQueryInHz",
     ":SOUR:FREQ?",
     {{REG_Fcf1, 193}, {REG_Fcf2, 1000}},
     {{REG_Fcf1, 0, R}, {REG_Fcf2, 0, R}},
     {"1.931E+14"},
     "0,",
     1},
    {"FrequencyLimitsNeedNoRequest", ":SOUR:FREQ? MIN;FREQ? MAX", {}, {}, {"1.915E+14", "1.9625E+14"}, "0,", 0},
    // 299792.458 / 1550 = 193.4144890 THz: the nearest 0.1 GHz step.
    {"WavelengthSetGoesToTheNearestStep",
     ":SOUR:WAV 1550NM",
     {{REG_Resena, 0}, {REG_Fcf1, 193}, {REG_Fcf2, 4145}},
     {{REG_Resena, 0, R}, {REG_Fcf1, 193, W}, {REG_Fcf2, 4145, W}, {REG_Fcf1, 0, R}, {REG_Fcf2, 0, R}},
     {},
     "0,",
     1},
    {"WavelengthOutsideTheRange", ":SOUR:WAV 1.6UM", {}, {}, {}, "-222,", 0},
    {"WavelengthQueryInMetres",
     ":SOUR:WAV?",
     {{REG_Fcf1, 193}, {REG_Fcf2, 4145}},
     {{REG_Fcf1, 0, R}, {REG_Fcf2, 0, R}},
     {"1.5499999121058659E-06"},
     "0,",
     1},
    {"PowerInDbm", ":SOUR:POW 10DBM", {{REG_Power, 1000}}, {{REG_Power, 1000, W}, {REG_Power, 0, R}}, {}, "0,", 1},
    // 20 mW is 13.0103 dBm: the 0.01 dBm below it.
    {"PowerInMilliwatts",
     ":SOUR:POW 20MW",
     {{REG_Power, 1301}},
     {{REG_Power, 1301, W}, {REG_Power, 0, R}},
     {},
     "0,",
     1},
    {"PowerAboveTheTabsLimit", ":SOUR:POW 14DBM", {}, {}, {}, "-222,\"Data out of range;1.4E+01 dBm", 0},
    {"PowerQuery", ":SOUR:POW?", {{REG_Power, 1250}}, {{REG_Power, 0, R}}, {"1.25E+01"}, "0,", 1},
    // The fine tune is signed MHz: -1.5 GHz goes out as two's complement.
    {"FineTuneNegative",
     ":SOUR:FREQ:FINE -1.5GHZ",
     {{REG_Ftf, 65536 - 1500}},
     {{REG_Ftf, 65536 - 1500, W}, {REG_Ftf, 0, R}},
     {},
     "0,",
     1},
    {"FineTuneQuery", ":SOUR:FREQ:FINE?", {{REG_Ftf, 65536 - 500}}, {{REG_Ftf, 0, R}}, {"-5E+08"}, "0,", 1},
    {"FineTuneBeyondItsRange", ":SOUR:FREQ:FINE 7GHZ", {}, {}, {}, "-222,", 0},
    {"OutputQuery", ":OUTP?", {{REG_Resena, 8}}, {{REG_Resena, 0, R}}, {"1"}, "0,", 1},
    // The switch-on waits for the pending flags: each NOP read a transaction of its own.
    {"OutputOn", ":OUTP ON", {{REG_Resena, 8}, {REG_Nop, 0}}, {{REG_Resena, 8, W}, {REG_Nop, 0, R}}, {}, "0,", 2},
    {"OutputOff", ":OUTPUT:STATE 0", {{REG_Resena, 0}}, {{REG_Resena, 0, W}}, {}, "0,", 1},
    {"ResetTurnsTheOutputOffOnly", "*RST", {{REG_Resena, 0}}, {{REG_Resena, 0, W}}, {}, "0,", 1},
    {"OperationCompleteReadsThePendingFlags", "*OPC?", {{REG_Nop, 0}}, {{REG_Nop, 0, R}}, {"1"}, "0,", 1},
    {"PendingFlagsThatStayGiveAnErrorAtTheLimit",
     "*OPC?",
     {{REG_Nop, 0x0300}},
     {},
     {},
     "-240,\"Hardware error;the pending flags were still set",
     0},
    {"RawRead", ":ITLA:REG? #H42", {{REG_Oop, 1350}}, {{REG_Oop, 0, R}}, {"1350,0"}, "0,", 1},
    {"RawReadRefused", ":ITLA:REG? 199", {}, {{199, 0, R}}, {"0,1"}, "0,", 1},
    {"RawWrite", ":ITLA:REG 0x32,8", {}, {{REG_Resena, 8, W}}, {}, "0,", 1},
    {"FreshReading", ":READ? \"power\"", {{REG_Oop, 1347}}, {{REG_Oop, 0, R}}, {"1.347E+01"}, "0,", 1},
    {"AReadingThatIsNoChannel", ":READ? \"voltage\"", {}, {}, {}, "-224,\"Illegal parameter value;no channel", 0},
    {"FetchBeforeTheFirstPoll", ":FETC? \"power\"", {}, {}, {}, "-230,\"Data corrupt or stale;no polled value", 0},
    {"Catalog",
     ":READ:CAT?",
     {},
     {},
     {"\"power\",\"NOP\",\"gaincurrent\",\"TECcurrent\",\"lasertemp\",\"ambienttemp\""},
     "0,",
     0},
    {"IdentityFromTheStore", "*IDN?", {}, {}, {"Lorvex,LXTR700,LX70000123,PV2.0.0:FW8.0.9"}, "0,", 0},
};

class Wire : public ::testing::TestWithParam<WireCase> {};

}  // namespace

TEST_P(Wire, RequestsInOrderInTransactionsOfTheClient) {
  const WireCase& c = GetParam();
  ScriptedLink link(ScriptedLink::Unknown::Refused);
  for (const auto& [reg, value] : c.registers) link.set(reg, value);
  // *OPC?'s stubborn flags: its reads are not counted, only the error at the limit.
  const bool countless = c.requests.empty() && c.transactions == 0 && !c.registers.empty();
  Console console(link);
  const auto [answers, error] = console.run(c.line);
  EXPECT_EQ(answers, c.answers);
  EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  if (countless) return;
  std::vector<Request> sent;
  for (const auto& r : link.log) sent.emplace_back(r.reg, r.data, r.rw);
  EXPECT_EQ(sent, c.requests);
  EXPECT_EQ(console.transactions.size(), c.transactions);
  for (const std::string& client : console.transactions) EXPECT_EQ(client, "127.0.0.1:1001");
}

INSTANTIATE_TEST_SUITE_P(Commands, Wire, ::testing::ValuesIn(kWireCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RemoteBinding, ASetLeavesTheStoreAsTheTabsUpdateDoesAndTellsTheWindow) {
  ScriptedLink link(ScriptedLink::Unknown::Refused);
  link.set(REG_Resena, 0);
  link.set(REG_Fcf1, 194);
  link.set(REG_Fcf2, 500);
  link.set(REG_Power, 1100);
  link.set(REG_Ftf, 65536 - 250);
  Console console(link);
  int refreshed = 0;
  console.access.changed = [&] { ++refreshed; };
  EXPECT_EQ(console.run(":SOUR:FREQ 194.05THZ;POW 11DBM;FREQ:FINE -250MHZ").second, "0,\"No error\"");
  EXPECT_DOUBLE_EQ(*console.parameters.Get_Parameter(keys::FCF).asNumber(), 194.05);
  EXPECT_EQ(console.parameters.Get_Parameter(keys::FCF1).asInt(), 194);
  EXPECT_EQ(console.parameters.Get_Parameter(keys::FCF2).asInt(), 500);
  EXPECT_EQ(console.parameters.Get_Parameter(keys::SetPower).asInt(), 1100);
  EXPECT_EQ(console.parameters.Get_Parameter(keys::FTF).asInt(), -250);
  EXPECT_EQ(refreshed, 3);
}

TEST(RemoteBinding, NoAnswerIsAnErrorAndNeverANumber) {
  ScriptedLink link(ScriptedLink::Unknown::Refused);
  link.reads[REG_Oop] = {Reply::number(kNoAnswer), ITLA_CPERROR};
  link.reads[REG_Fcf1] = {Reply::number(kTransportError), ITLA_CPERROR};
  link.reads[REG_Power] = {Reply::number(kNoAnswer), ITLA_CPERROR};
  Console console(link);
  for (const char* line : {":ITLA:REG? 0x42", ":READ? \"power\"", ":SOUR:FREQ?", ":SOUR:POW?"}) {
    const auto [answers, error] = console.run(line);
    EXPECT_TRUE(answers.empty()) << line;
    EXPECT_EQ(error.rfind("-240,\"Hardware error;no answer", 0), 0u) << line << ": " << error;
  }
  // A read the laser refuses has no value either.
  link.reads[REG_Power] = {Reply::number(0), ITLA_EXERROR};
  EXPECT_EQ(console.run(":SOUR:POW?").second.rfind("-200,\"Execution error;the device refused the read of 0x31", 0),
            0u);
  // Once the link is closed, the device has gone.
  console.connected = false;
  EXPECT_EQ(console.run(":ITLA:REG? 0x42").second.rfind("-241,", 0), 0u);
  EXPECT_EQ(console.run("*IDN?").second.rfind("-241,", 0), 0u);
}

TEST(RemoteBinding, FetchGivesOnlyWhatThePollingRead) {
  ScriptedLink link(ScriptedLink::Unknown::Refused);
  link.set(REG_Oop, 1312);
  Console console(link);
  console.measurements.create_measurement();
  EXPECT_EQ(console.run(":FETC? \"power\"").second.rfind("-230,", 0), 0u);
  console.measurements.next_measurement();  // the power row first
  const std::size_t sent = link.log.size();
  EXPECT_EQ(console.run(":FETC? \"POWER\"").first, std::vector<std::string>{"1.312E+01"});
  EXPECT_EQ(link.log.size(), sent);  // no wire traffic
  // A poll without an answer leaves no value to fetch.
  link.reads[REG_Oop] = {Reply::number(kNoAnswer), ITLA_CPERROR};
  for (std::size_t i = 0; i < console.measurements.size(); ++i) console.measurements.next_measurement();
  EXPECT_EQ(console.run(":FETC? \"power\"").second.rfind("-230,", 0), 0u);
}

TEST(RemoteBinding, AStringReadIsQuotedWithoutItsPadding) {
  ScriptedLink link(ScriptedLink::Unknown::Refused);
  link.setText(REG_Model, std::string("LX\"TR\x01", 6) + std::string(2, '\0'));
  Console console(link);
  EXPECT_EQ(console.run(":ITLA:AEA? 3").first, std::vector<std::string>{"\"LX\\x22TR\\x01\""});
  // The read itself says that a string came, and how long it is.
  EXPECT_EQ(console.run(":ITLA:REG? 3").first, std::vector<std::string>{"8,2"});
  link.set(REG_Oop, 5);
  EXPECT_EQ(console.run(":ITLA:AEA? 0x42").second.rfind("-200,", 0), 0u);
}

TEST(RemoteBinding, RowsForALaserAnswerOtherDevicesWithHardwareMissing) {
  ScriptedLink link(ScriptedLink::Unknown::ReadsZero);
  Console console(link);
  console.parameters.Add_Parameter(keys::Model, "LXRB0720");
  console.parameters.Add_Parameter(keys::DeviceType, "ICR");
  EXPECT_EQ(console.run(":SOUR:FREQ?").second.rfind("-241,\"Hardware missing;the connected device is no laser", 0), 0u);
  // Its own readings are there.
  const auto catalog = console.run(":READ:CAT?").first;
  ASSERT_EQ(catalog.size(), 1u);
  EXPECT_NE(catalog[0].find("\"photodiode_"), std::string::npos) << catalog[0];
  EXPECT_EQ(console.run(":ITLA:REG? 0x42").first, std::vector<std::string>{"0,0"});
}

// The in-process laser: its output really switches, and a frequency set with it on is refused.
TEST(RemoteBinding, TheSimulatedLaserSwitchesAndTunes) {
  sim::LaserModel laser{sim::LaserConfig{}};
  SimLaserLink link(laser);
  Console console(link);
  EXPECT_EQ(console.run(":SOUR:FREQ 192THZ;FREQ?").first, std::vector<std::string>{"1.92E+14"});
  EXPECT_EQ(console.run(":OUTP ON;:OUTP?").first, std::vector<std::string>{"1"});
  EXPECT_EQ(console.run(":SOUR:FREQ 193THZ").second.rfind("-221,", 0), 0u);
  EXPECT_EQ(console.run(":SOUR:FREQ?").first, std::vector<std::string>{"1.92E+14"});
  EXPECT_EQ(console.run("*RST;:OUTP?").first, std::vector<std::string>{"0"});
  EXPECT_EQ(console.run(":SOUR:WAV 1530NM;:SYST:ERR?").first, std::vector<std::string>{"0,\"No error\""});
}
