// `lorvexctl sweep` as a lab script runs it, against lorvex-sim holding its pending flags
// after each set: the CSV read back as it is with Python's csv module and with pandas
// (read_csv(comment='#')), its columns, units, times and empty cells; stdout holding the
// table alone; Ctrl-C ending the sweep with a whole file; and the refusals.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "RunCommand.h"
#include "SimProcess.h"

using namespace lorvex::testing;

namespace {

const std::string kCtl = LORVEX_CTL_EXE;
const std::string kPython = "/usr/bin/python3";
const std::vector<std::string> kSimArgs = {"--steady", "--settle-ms", "50", "--pending-ms", "200"};

// The file as any CSV reader takes it, comment lines left out: columns, stepped values,
// UTC times with milliseconds, seconds that grow with the wall clock, the
// outcomes, and readings that are numbers or empty (no answer), never made up.
constexpr const char* kCsvCheck = R"(import csv, datetime, re, sys
path, columns, values, outcomes = sys.argv[1], sys.argv[2].split("|"), sys.argv[3].split(","), sys.argv[4].split(",")
with open(path, newline="", encoding="utf-8") as f:
    lines = [l for l in f if not l.startswith("#")]
rows = list(csv.reader(lines))
header, data = rows[0], rows[1:]
assert header == columns, header
assert [float(r[0]) for r in data] == [float(v) for v in values], [r[0] for r in data]
assert [r[3] for r in data] == outcomes, [r[3] for r in data]
iso = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
assert all(iso.match(r[1]) for r in data), [r[1] for r in data]
times = [datetime.datetime.fromisoformat(r[1].replace("Z", "+00:00")) for r in data]
elapsed = [float(r[2]) for r in data]
assert elapsed == sorted(elapsed) and elapsed[0] >= 0, elapsed
for t, e in zip(times, elapsed):
    assert abs((t - times[0]).total_seconds() - (e - elapsed[0])) < 0.25, (t, e)
for r in data:
    for cell in r[4:]:
        assert (cell == "") == (r[3] in ("refused", "no reply")), r
        if cell:
            float(cell)
print("csv ok", len(data))
)";

constexpr const char* kPandasCheck = R"(import sys
import pandas as pd
path, columns, values, empty = sys.argv[1], sys.argv[2].split("|"), sys.argv[3].split(","), sys.argv[4]
df = pd.read_csv(path, comment="#")
assert list(df.columns) == columns, list(df.columns)
assert df[columns[0]].tolist() == [float(v) for v in values], df[columns[0]].tolist()
t = pd.to_datetime(df["time_iso"])
assert t.dt.tz is not None and t.is_monotonic_increasing, t
assert df["elapsed_s"].dtype.kind == "f"
reading = df[columns[4]]
assert reading.dtype.kind == "f", reading.dtype
assert reading.isna().tolist() == [o in ("refused", "no reply") for o in df["outcome"]], reading.tolist()
assert reading.dropna().between(-20, 20).all(), reading.tolist()
print("pandas ok", len(df), empty)
)";

struct Swept {
  TempDir dir;
  std::filesystem::path file = dir.path() / "sweep.csv";

  std::filesystem::path script(const char* name, const char* text) const {
    const auto path = dir.path() / name;
    std::ofstream(path) << text;
    return path;
  }
  // Both readers on the file; each prints its "ok" line or fails with what it found.
  void readBack(const std::string& columns, const std::string& values, const std::string& outcomes) const {
    const std::string args = " " + file.string() + " '" + columns + "' " + values + " ";
    const auto plain = runCommand(kPython + " " + script("check_csv.py", kCsvCheck).string() + args + outcomes);
    EXPECT_EQ(plain.exitCode, 0) << plain.output;
    EXPECT_TRUE(contains(plain.output, "csv ok")) << plain.output;
    // The csv module's read above stands; the test counts as skipped for the part it could not try.
    if (runCommand(kPython + " -c 'import pandas'").exitCode != 0)
      GTEST_SKIP() << "python3-pandas is not installed (scripts/deps.sh installs it): the pandas read was not tried";
    const auto frame = runCommand(kPython + " " + script("check_pandas.py", kPandasCheck).string() + args + "-");
    EXPECT_EQ(frame.exitCode, 0) << frame.output;
    EXPECT_TRUE(contains(frame.output, "pandas ok")) << frame.output;
  }
};

std::string ctl(const sim::SimProcess& sim, const std::string& args) {
  return kCtl + " --port " + sim.port() + " " + args;
}

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(LorvexctlSweep, AFineTuneSweepThereAndBackReadsBackInCsvAndPandas) {
  sim::SimProcess sim(kSimExe, kSimArgs);
  ASSERT_EQ(runCommand(ctl(sim, "laser on")).exitCode, 0);
  Swept s;
  const auto run = runCommand(ctl(
      sim,
      "sweep --mode ftf --start -1 --stop 1 --step 0.5 --two-way --read power,lasertemp,NOP --out " + s.file.string()));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(contains(run.output, "step 9 of 9: ftf -1 GHz done")) << run.output;
  EXPECT_TRUE(contains(run.output, "sweep done: 9 steps")) << run.output;
  const std::string text = readAll(s.file);
  for (const char* line : {"# device_model: LXTR700\n", "# serial: LX70000123\n", "# fine_tune_ghz: -0.5\n",
                           "# sweep: ftf: 5 values from -1 to 1 GHz, two-way, 1 cycle, dwell 0 s; reading "
                           "power,lasertemp,NOP\n"})
    EXPECT_TRUE(contains(text, line)) << line << "\n" << text;
  EXPECT_TRUE(contains(text, "# port: " + sim.port() + "\n")) << text;
  s.readBack("ftf [GHz]|time_iso|elapsed_s|outcome|power [dBm]|lasertemp [\u00b0C]|NOP",
             "-1,-0.5,0,0.5,1,0.5,0,-0.5,-1", "done,done,done,done,done,done,done,done,done");
  const auto ftf = runCommand(ctl(sim, "read 0x62"));
  EXPECT_TRUE(contains(ftf.output, "value: 64536 (0xFC18)")) << "the laser ends at the last step\n" << ftf.output;
}

TEST(LorvexctlSweep, RefusedStepsLeaveEmptyCellsAndStdoutHoldsTheTableAlone) {
  sim::SimProcess sim(kSimExe, kSimArgs);
  sim.command("refuse-enable 1");
  Swept s;
  const std::string errors = (s.dir.path() / "stderr.txt").string();
  // In a group of its own: runCommand sends the group's stderr after its stdout.
  const auto run = runCommand("{ " + ctl(sim, "sweep --mode freq --values 193100,193150 --read power") + " > " +
                              s.file.string() + " 2> " + errors + "; }");
  const std::string err = readAll(errors);
  EXPECT_EQ(run.exitCode, 0) << err;
  EXPECT_TRUE(contains(err, "step 2 of 2: freq 193150 GHz refused")) << err;
  EXPECT_TRUE(contains(err, "step 1: the laser refused to switch the output on (XE)")) << err;
  EXPECT_TRUE(contains(err, "sweep done: 2 steps (2 refused, 0 not settled, 0 without an answer)")) << err;
  // Every line of stdout is a comment, the header or a row: the progress went to stderr.
  std::ifstream table(s.file);
  int rows = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.rfind("# ", 0) == 0 || line == "frequency [GHz],time_iso,elapsed_s,outcome,power [dBm]") continue;
    ++rows;
    EXPECT_EQ(line.substr(line.size() - 9), ",refused,") << line;
  }
  EXPECT_EQ(rows, 2);
  s.readBack("frequency [GHz]|time_iso|elapsed_s|outcome|power [dBm]", "193100,193150", "refused,refused");
}

TEST(LorvexctlSweep, CtrlCEndsTheSweepAfterTheStepInFlightWithAWholeFile) {
  sim::SimProcess sim(kSimExe, kSimArgs);
  ASSERT_EQ(runCommand(ctl(sim, "laser on")).exitCode, 0);
  Swept s;
  const std::string errors = (s.dir.path() / "stderr.txt").string();
  // In the background as a script would run it; the interrupt once the first row is in.
  const std::string shell =
      ctl(sim, "sweep --mode ftf --start 0 --stop 1 --step 0.25 --dwell 3600 --read power --out " + s.file.string() +
                   " 2> " + errors) +
      " &\npid=$!\nn=0\nuntil grep -q '^0,' " + s.file.string() +
      " 2>/dev/null; do n=$((n+1)); if [ $n -gt 600 ]; then kill $pid; echo 'no row came'; "
      "exit 1; fi; sleep 0.05; done\nkill -INT $pid\nwait $pid\necho \"exit $?\"\n";
  const auto script = s.dir.path() / "interrupt.sh";
  std::ofstream(script) << shell;
  const auto run = runCommand("sh " + script.string());
  EXPECT_TRUE(contains(run.output, "exit 7")) << run.output << readAll(errors);
  const std::string err = readAll(errors);
  EXPECT_TRUE(contains(err, "stopping after the step in flight")) << err;
  EXPECT_TRUE(contains(err, "sweep stopped after 1 of 5 steps")) << err;
  const std::string text = readAll(s.file);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << "the last row is whole";
  s.readBack("ftf [GHz]|time_iso|elapsed_s|outcome|power [dBm]", "0", "done");
}

TEST(LorvexctlSweep, APlanTheLaserOrTheCommandLineRefusesSaysWhyAndLeavesNoFile) {
  sim::SimProcess sim(kSimExe, kSimArgs);
  const struct {
    const char* args;
    int exitCode;
    const char* says;
  } cases[] = {
      {"--mode ftf --start 0 --stop 1 --step 0.5", 9, "switch the output on first"},
      {"--mode ftf --start 0 --stop 7 --step 1", 9, "ftf 7 GHz is outside"},
      {"--mode freq --values 191400", 9, "191400 GHz is outside the laser's 191500 to 196250 GHz"},
      {"--mode power --values 10 --read power,voltage", 9, "no channel \"voltage\" on this laser"},
      {"--mode silk --values 0", 9, "this laser does not offer silk steps"},
      {"--mode sweep --values 1", 2, "--mode takes freq, channel, ftf, silk or power"},
      {"--mode ftf --values 1 --start 0", 2, "either --start, --stop and --step, or --values"},
      {"--mode ftf --start 1 --stop 0 --step 0.5", 2, "the step must lead from the start to the stop"},
      {"--mode ftf --values 1,,2", 2, "--values takes numbers separated by commas"},
  };
  for (const auto& c : cases) {
    Swept s;
    const auto r = runCommand(ctl(sim, std::string("sweep ") + c.args + " --out " + s.file.string()));
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.output;
    EXPECT_TRUE(contains(r.output, c.says)) << c.args << "\n" << r.output;
    EXPECT_FALSE(std::filesystem::exists(s.file)) << c.args;
  }
}
