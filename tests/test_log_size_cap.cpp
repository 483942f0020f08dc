// LOGSIZECAP and CSVLOG as Configuration.txt and the environment give them, and the
// console's own COMS, DATA and CSV logs past a small cap: each goes on in new files,
// and the files in the order the console names them hold every line once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "EnvSetting.h"
#include "TempDir.h"
#include "session/CoreContext.h"
#include "state/LogSettings.h"
#include "state/ParameterKeys.h"

namespace keys = lorvex::keys;
namespace fs = std::filesystem;
using lorvex::Parameters;
using lorvex::testing::EnvSetting;
using lorvex::testing::readFile;
using lorvex::testing::TempDir;

TEST(LogSettings, TheSizeCapInMegabytesFromTheFileOrTheEnvironment) {
  const struct {
    std::optional<std::string> file;  // LOGSIZECAP=
    std::optional<std::string> env;   // LORVEX_LOGSIZECAP
    std::uint64_t bytes;
  } rows[] = {
      {std::nullopt, std::nullopt, 0}, {"50", std::nullopt, 50000000}, {" 0.5 ", std::nullopt, 500000},
      {"1e-3", std::nullopt, 1000},    {"0", std::nullopt, 0},         {"-5", std::nullopt, 0},
      {"lots", std::nullopt, 0},       {"1e-7", std::nullopt, 0},  // below a byte: no cap, not a file per line
      {"1e300", std::nullopt, 0},      {"50", "2", 2000000},       // the environment comes first
      {std::nullopt, "0.25", 250000},  {"50", "", 50000000},       // an empty variable is none
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file.value_or("(none)") + " / " + r.env.value_or("(none)"));
    EnvSetting env(lorvex::kLogSizeCapVariable, r.env);
    Parameters p;
    if (r.file) p.Add_Parameter(keys::LOGSIZECAP, *r.file);
    EXPECT_EQ(lorvex::logSizeCapBytes(p), r.bytes);
  }
  EnvSetting none(lorvex::kLogSizeCapVariable, std::nullopt);
  Parameters p;
  p.Add_Parameter(keys::LOGSIZECAP, 3);  // a number the store holds as one
  EXPECT_EQ(lorvex::logSizeCapBytes(p), 3000000u);
}

TEST(LogSettings, TheSessionCsvIsOnUnlessTurnedOff) {
  const struct {
    std::optional<std::string> value;
    bool on;
  } rows[] = {
      {std::nullopt, true}, {"TRUE", true}, {"yes", true}, {"", true},   {"FALSE", false},
      {"false", false},     {"OFF", false}, {"no", false}, {"0", false},
  };
  for (const auto& r : rows) {
    Parameters p;
    if (r.value) p.Add_Parameter(keys::CSVLOG, *r.value);
    EXPECT_EQ(lorvex::csvLogOn(p), r.on) << r.value.value_or("(none)");
  }
}

namespace {

// The files of one log in their order: `first`, then each next one the console names.
std::vector<fs::path> partsOf(const std::string& console, const std::string& what, const fs::path& first) {
  std::vector<fs::path> parts = {first};
  const std::string goesOn = " reached its size cap; the log goes on in ";
  for (;;) {
    const std::string from = "The " + what + " " + parts.back().string() + goesOn;
    const auto at = console.find(from);
    if (at == std::string::npos) return parts;
    const auto start = at + from.size();
    parts.emplace_back(console.substr(start, console.find('\n', start) - start));
  }
}

std::string joined(const std::vector<fs::path>& parts) {
  std::string out;
  for (const auto& part : parts) out += readFile(part);
  return out;
}

}  // namespace

TEST(LogSizeCap, TheComsDataAndCsvLogsGoOnInNewFilesAndLoseNoLine) {
  EnvSetting none(lorvex::kLogSizeCapVariable, std::nullopt);
  TempDir dir;
  lorvex::session::CoreContext ctx{dir.path()};
  fs::create_directories(dir.path() / "Logfiles");
  ctx.parameters.Add_Parameter(keys::Serial, "SN1");
  ctx.parameters.Add_Parameter(keys::TimeStamp, "T1");
  ctx.parameters.Add_Parameter(keys::LOGSIZECAP, "0.002");  // 2000 bytes
  constexpr int kLines = 300;
  std::string rows;
  ::testing::internal::CaptureStdout();
  ctx.comsLog.AllowLog();
  ctx.series.AllowLog();
  for (int i = 0; i < kLines; ++i) {
    ctx.comsLog.Add(0x10000000u + static_cast<unsigned>(i), static_cast<unsigned>(i));
    const lorvex::Measurementlog::Row row = {{"power(dBm)", 0.01 * i}};
    ctx.series.AddData(i, row);
    rows += lorvex::Measurementlog::formatRow(i, row);
    // A batch now and then, so that the cap falls inside some and between others.
    if (i % 50 == 0) {
      ctx.comsLog.flush();
      ctx.series.flush();
      ctx.sessionCsv.flush();
    }
  }
  ctx.comsLog.flush();
  ctx.series.flush();
  ctx.sessionCsv.flush();
  const std::string console = ::testing::internal::GetCapturedStdout();
  const auto logs = dir.path() / "Logfiles";

  const auto data = partsOf(console, "data log file", logs / "DATA_SN1_T1.txt");
  ASSERT_GT(data.size(), 2u) << console;
  EXPECT_EQ(joined(data), rows);

  const auto coms = partsOf(console, "COMS log file", logs / "COMS_SN1_T1.txt");
  ASSERT_GT(coms.size(), 2u) << console;
  const std::string comsText = joined(coms);
  std::size_t at = 0;
  for (int i = 0; i < kLines; ++i) {
    char words[64];
    std::snprintf(words, sizeof words, " Sent = 0x%08X Received = 0x%08X \n", static_cast<unsigned>(i),
                  0x10000000u + static_cast<unsigned>(i));
    const auto next = comsText.find(words, at);
    ASSERT_NE(next, std::string::npos) << "exchange " << i;
    // Each exchange once, whole, right after the one before it.
    EXPECT_EQ(comsText.compare(at, 12, "Timestamp = "), 0) << "exchange " << i;
    EXPECT_EQ(comsText.find('\n', at), next + std::strlen(words) - 1) << "exchange " << i;
    at = next + std::strlen(words);
  }
  EXPECT_EQ(at, comsText.size());

  const auto csvParts = partsOf(console, "session CSV file", logs / "DATA_SN1_T1.csv");
  ASSERT_GT(csvParts.size(), 2u) << console;
  std::size_t records = 0;
  for (const auto& part : csvParts) {
    const std::string text = readFile(part);
    EXPECT_LE(text.size(), 2000u) << part;
    const auto header = text.find("time_iso,elapsed_s,power(dBm) [dBm]\n");
    ASSERT_NE(header, std::string::npos) << part;
    EXPECT_EQ(text.rfind("# ", 0), 0u) << part;  // the comment block first
    records +=
        static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(header), text.end(), '\n')) - 1;
  }
  EXPECT_EQ(records, static_cast<std::size_t>(kLines));
  // Nothing else is there: no file was left out of the chains.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(logs)) ++files;
  EXPECT_EQ(files, data.size() + coms.size() + csvParts.size());
  EXPECT_EQ(ctx.logStatus.text(), "");
}
