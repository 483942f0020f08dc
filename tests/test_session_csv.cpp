// The session's CSV beside the data log: the table's text from the store and the rows,
// one table per measurement set, the off switch, the size cap and the reports of a file
// that cannot be made. The wall clock is fixed, so the whole text is known.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "TempDir.h"
#include "link/LogStatus.h"
#include "session/SessionCsv.h"
#include "session/SessionTable.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

namespace csv = lorvex::session::csv;
namespace keys = lorvex::keys;
namespace fs = std::filesystem;
using lorvex::Parameters;
using lorvex::session::SessionCsv;
using lorvex::testing::readFile;
using lorvex::testing::TempDir;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 2026-05-04T12:03:27.125Z
const csv::WallClock kStart{std::chrono::milliseconds(1777896207125LL)};

void identifyLaser(Parameters& p) {
  p.Add_Parameter(keys::VERSION, "2026.09.02");
  p.Add_Parameter(keys::Manufacturer, "Lorvex");
  p.Add_Parameter(keys::Model, "LXTR700");
  p.Add_Parameter(keys::DeviceType, "LXTR700");
  p.Add_Parameter(keys::Serial, "LX70000123");
  p.Add_Parameter(keys::Firmware, "8.0.9");
  p.Add_Parameter(keys::TimeStamp, "2026-5-4-14-3-27");
  p.Add_Parameter(keys::DETAILLOG, "FALSE");
  p.Add_Parameter(keys::FCF, 193.1);
  p.Add_Parameter(keys::FTF, -500);
  p.Add_Parameter(keys::SetPower, 1350);
  p.Add_Parameter(keys::Grid, 500);
  p.Add_Parameter(keys::Channel, 1);
  // Secrets the store may hold, which no table may show.
  p.Add_Parameter(keys::COBRITEPASSWORD, "chassis-secret");
  p.Add_Parameter("REMOTETOKEN", "token-secret");
  p.Add_Parameter(keys::sessiontime, 100.0);
}

// A session CSV over a folder of its own, its clock a second on at each row.
struct Rig {
  TempDir dir;
  Parameters p;
  lorvex::LogStatus status;
  std::mutex mutex;
  std::vector<std::string> console;
  std::string copied;
  csv::WallClock now = kStart;
  SessionCsv table{p, logs(),
                   [this](const std::string& line) {
                     std::lock_guard lock(mutex);
                     console.push_back(line);
                   },
                   &status,
                   [] {
                     return lorvex::session::LinkFacts{"/dev/ttyUSB0", 9600};
                   }};

  Rig() {
    fs::create_directories(logs());
    identifyLaser(p);
    table.setClock([this] { return now; });
  }
  fs::path logs() const { return dir.path() / "Logfiles"; }
  void row(double x, const lorvex::Measurementlog::Row& values) {
    now = kStart + std::chrono::milliseconds(static_cast<long long>(x * 1000));
    table.add(x, values);
  }
  std::string consoleText() {
    std::lock_guard lock(mutex);
    std::string out;
    for (const auto& line : console) out += line + "\n";
    return out;
  }
  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(logs())) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
};

const std::string kLaserBlock =
    "# console_version: 2026.09.02\n"
    "# manufacturer: Lorvex\n"
    "# device_model: LXTR700\n"
    "# device_type: LXTR700\n"
    "# serial: LX70000123\n"
    "# firmware: 8.0.9\n"
    "# port: /dev/ttyUSB0\n"
    "# baud_rate: 9600\n"
    "# start_time: 2026-05-04T12:03:27.125Z\n"
    "# detail_log: FALSE\n"
    "# frequency_thz: 193.1\n"
    "# fine_tune_ghz: -0.5\n"
    "# power_setpoint_dbm: 13.5\n"
    "# grid_ghz: 50\n"
    "# channel: 1\n";

}  // namespace

TEST(SessionCsv, ATableIsItsCommentBlockItsHeaderAndARecordPerRow) {
  Rig rig;
  // The DATA log's rows: Runtime first, then the set's readings; NOP got no answer.
  rig.row(0.5, {{"Runtime", 0.5}, {"power(dBm)", 0.01 * 1350}, {"NOP", kNaN}, {"lasertemp(C)", 35.0}});
  rig.row(1.25, {{"Runtime", 1.25}, {"power(dBm)", 13.0}, {"NOP", 0.0}, {"lasertemp(C)", kNaN}});
  rig.table.flush();
  const auto path = rig.logs() / "DATA_LX70000123_2026-5-4-14-3-27.csv";
  EXPECT_EQ(rig.table.filePath(), path);
  // The start is the first row's time less its seconds since the set's creation.
  EXPECT_EQ(readFile(path), kLaserBlock +
                                "time_iso,elapsed_s,power(dBm) [dBm],NOP,lasertemp(C) [\u00b0C]\n"
                                "2026-05-04T12:03:27.625Z,0.500,13.5,,35\n"
                                "2026-05-04T12:03:28.375Z,1.250,13,0,\n");
  EXPECT_EQ(rig.table.writerThread(), "CSV-log");
  EXPECT_EQ(rig.consoleText(), "");
  EXPECT_EQ(rig.status.text(), "");
}

TEST(SessionCsv, TheCommentBlockNamesTheSettingsOfItsFamilyAndNoSecret) {
  const struct {
    const char* what;
    std::vector<std::pair<const char*, lorvex::Value>> store;
    std::vector<std::string> keys;
  } cases[] = {
      {"a laser with the detail readings",
       {{keys::Model, "LXTR700"}, {keys::DETAILLOG, "TRUE"}, {keys::FCF, 191.5}},
       {"console_version", "device_model", "port", "baud_rate", "start_time", "detail_log", "frequency_thz"}},
      {"a laser before identification",
       {{keys::Model, "LXTR700"}},
       {"console_version", "device_model", "port", "baud_rate", "start_time", "detail_log"}},
      {"an ICR board",
       {{keys::Model, "LXRB07-20"}, {keys::ICRclass, 20}, {keys::ICRPDvoltage, 4.159}, {keys::DETAILLOG, "TRUE"}},
       {"console_version", "device_model", "port", "baud_rate", "start_time", "icr_class", "pd_voltage_v"}},
      {"an analog array",
       {{keys::Model, "LXAM820"}, {keys::AAChannels, 24}, {keys::AAVOA, false}, {keys::FCF, 193.1}},
       {"console_version", "device_model", "port", "baud_rate", "start_time", "aa_channels", "aa_voa"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Parameters p;
    p.Add_Parameter(keys::VERSION, "2026.09.02");
    p.Add_Parameter(keys::COBRITEPASSWORD, "chassis-secret");
    p.Add_Parameter("REMOTETOKEN", "token-secret");
    for (const auto& [key, value] : c.store) p.Add_Parameter(key, value);
    const auto comments = lorvex::session::sessionComments(p, {"COM3", 57600}, kStart);
    std::vector<std::string> keys;
    for (const auto& comment : comments) {
      keys.push_back(comment.key);
      EXPECT_EQ(comment.value.find("secret"), std::string::npos) << comment.key;
    }
    EXPECT_EQ(keys, c.keys);
  }
  // Values in the C locale's notation, the booleans as words.
  Parameters p;
  p.Add_Parameter(keys::Model, "LXAM820");
  p.Add_Parameter(keys::AAVOA, true);
  EXPECT_EQ(csv::commentBlock(lorvex::session::sessionComments(p, {}, kStart)),
            "# device_model: LXAM820\n# start_time: 2026-05-04T12:03:27.125Z\n# aa_voa: true\n");
}

// A new connection makes a new set, and Silk Sweep adds a column to one: either starts a
// table of its own in a file of its own. The earlier files stay as they are.
TEST(SessionCsv, ANewSetOrNewColumnsStartANewTableInItsOwnFile) {
  Rig rig;
  rig.row(0.5, {{"Runtime", 0.5}, {"power(dBm)", 13.5}});
  rig.row(1.0, {{"Runtime", 1.0}, {"power(dBm)", 13.5}});
  // Reconnected: identification's new stamp, a new set.
  rig.p.Add_Parameter(keys::TimeStamp, "2026-5-4-14-5-0");
  rig.p.Add_Parameter(keys::sessiontime, 250.0);
  rig.row(0.25, {{"Runtime", 0.25}, {"power(dBm)", 12.0}});
  const auto second = rig.table.filePath();
  // Silk Sweep's offset joins the set: the same stamp, so a name of now's.
  rig.row(2.0, {{"Runtime", 2.0}, {"power(dBm)", 12.0}, {"SweepOffset", 1.5}});
  const auto third = rig.table.filePath();
  rig.table.flush();

  const auto first = rig.logs() / "DATA_LX70000123_2026-5-4-14-3-27.csv";
  EXPECT_EQ(second, rig.logs() / "DATA_LX70000123_2026-5-4-14-5-0.csv");
  EXPECT_NE(third, second);
  EXPECT_EQ(third.extension(), ".csv");
  EXPECT_EQ(third.filename().string().rfind("DATA_LX70000123_", 0), 0u) << third;
  auto expected = std::vector<fs::path>{first, second, third};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rig.files(), expected);
  const std::string header = "time_iso,elapsed_s,power(dBm) [dBm]\n";
  EXPECT_EQ(readFile(first),
            kLaserBlock + header + "2026-05-04T12:03:27.625Z,0.500,13.5\n2026-05-04T12:03:28.125Z,1.000,13.5\n");
  const std::string secondText = readFile(second);
  EXPECT_NE(secondText.find("# start_time: 2026-05-04T12:03:27.125Z\n"), std::string::npos) << secondText;
  EXPECT_TRUE(secondText.ends_with(header + "2026-05-04T12:03:27.375Z,0.250,12\n")) << secondText;
  EXPECT_TRUE(
      readFile(third).ends_with("time_iso,elapsed_s,power(dBm) [dBm],SweepOffset\n"
                                "2026-05-04T12:03:29.125Z,2.000,12,1.5\n"))
      << readFile(third);
}

// CSVLOG=FALSE: no file, but lorvexctl poll --csv's copy still gets the whole table.
TEST(SessionCsv, TheOffSwitchWritesNoFileAndTheCopyStillGetsTheTable) {
  for (const char* off : {"FALSE", "off", "No", "0"}) {
    SCOPED_TRACE(off);
    Rig rig;
    rig.p.Add_Parameter(keys::CSVLOG, off);
    std::string copied;
    rig.table.copyTo([&copied](const std::string& text) { copied += text; });
    rig.row(0.5, {{"Runtime", 0.5}, {"power(dBm)", 13.5}});
    rig.table.flush();
    EXPECT_TRUE(rig.files().empty());
    EXPECT_TRUE(rig.table.filePath().empty());
    EXPECT_EQ(copied, kLaserBlock + "time_iso,elapsed_s,power(dBm) [dBm]\n2026-05-04T12:03:27.625Z,0.500,13.5\n");
  }
  Rig on;
  on.p.Add_Parameter(keys::CSVLOG, "TRUE");
  on.row(0.5, {{"power(dBm)", 13.5}});
  EXPECT_EQ(on.files().size(), 1u);
}

// Past LOGSIZECAP the table goes on in new files, each with its comment block and header:
// each part opens as a table of its own, and their records together are every row once.
TEST(SessionCsv, PastTheSizeCapEachPartIsATableOfItsOwn) {
  Rig rig;
  rig.p.Add_Parameter(keys::LOGSIZECAP, "0.001");  // 1000 bytes: the preamble and a few records
  std::string records;
  for (int i = 1; i <= 60; ++i) {
    rig.row(0.5 * i, {{"power(dBm)", 13.5}, {"NOP", i % 3 ? 0.0 : kNaN}});
    rig.table.flush();  // a batch per row: each may cross the cap
    records += csv::record(rig.now, 0.5 * i, {13.5, i % 3 ? 0.0 : kNaN});
  }
  const std::string preamble = kLaserBlock + "time_iso,elapsed_s,power(dBm) [dBm],NOP\n";
  // The parts in their order, as the console names each next one.
  std::vector<fs::path> parts = {rig.logs() / "DATA_LX70000123_2026-5-4-14-3-27.csv"};
  const std::string console = rig.consoleText();
  const std::string goesOn = " reached its size cap; the log goes on in ";
  for (std::size_t at = 0; (at = console.find(goesOn, at)) != std::string::npos;) {
    const std::string from = "The session CSV file " + parts.back().string();
    EXPECT_EQ(console.compare(console.rfind('\n', at) + 1, from.size(), from), 0) << console;
    at += goesOn.size();
    parts.emplace_back(console.substr(at, console.find('\n', at) - at));
  }
  ASSERT_GT(parts.size(), 2u) << console;
  EXPECT_EQ(rig.files().size(), parts.size());
  std::string joined;
  for (const auto& part : parts) {
    const std::string text = readFile(part);
    ASSERT_EQ(text.rfind(preamble, 0), 0u) << part << "\n" << text;
    EXPECT_LE(text.size(), 1000u) << part;
    EXPECT_GT(text.size(), preamble.size()) << part;
    EXPECT_EQ(part.parent_path(), rig.logs());
    EXPECT_EQ(part.filename().string().rfind("DATA_LX70000123_", 0), 0u) << part;
    joined += text.substr(preamble.size());
  }
  EXPECT_EQ(joined, records);
  EXPECT_EQ(rig.status.text(), "");
}

// A file that cannot be created is told on the status line and the console once, the rows
// go on into the copy, and the next table tries again.
TEST(SessionCsv, AFileThatCannotBeCreatedIsToldAndTheNextTableTriesAgain) {
  Rig rig;
  fs::remove(rig.logs());
  std::ofstream(rig.logs()) << "not a folder";
  std::string copied;
  rig.table.copyTo([&copied](const std::string& text) { copied += text; });
  for (int i = 1; i <= 3; ++i) rig.row(0.5 * i, {{"power(dBm)", 13.5}});
  const std::string path = (rig.logs() / "DATA_LX70000123_2026-5-4-14-3-27.csv").string();
  EXPECT_EQ(rig.status.text(), "Logging stopped: could not create the session CSV file " + path +
                                   ": Not a directory; trying again at the next connection");
  EXPECT_EQ(rig.consoleText(),
            "Could not create the session CSV file " + path + ": Not a directory; measurements are still kept\n");
  EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n'), 15 + 1 + 3) << copied;

  fs::remove(rig.logs());
  fs::create_directories(rig.logs());
  rig.p.Add_Parameter(keys::sessiontime, 300.0);
  rig.row(0.5, {{"power(dBm)", 13.5}});
  rig.table.flush();
  EXPECT_EQ(rig.status.text(), "Logging resumed: the session CSV file " + path + " was created");
  EXPECT_TRUE(readFile(path).ends_with("time_iso,elapsed_s,power(dBm) [dBm]\n2026-05-04T12:03:27.625Z,0.500,13.5\n"));
}
