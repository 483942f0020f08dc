#pragma once
// The console's CSV tables as independent readers see them: Python's csv module (strict
// about quoting) and pandas as a lab's analysis loads them,
// pandas.read_csv(path, comment="#", parse_dates=["time_iso"]). Debian's /usr/bin/python3.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "RunCommand.h"

namespace lorvex::testing {

// The records of `file`, the comment lines left out; none when the reader refuses it.
inline std::vector<std::vector<std::string>> readWithCsvModule(const std::filesystem::path& file) {
  const auto r = runCommand(
      "/usr/bin/python3 -c 'import csv, sys\n"
      "lines = (l for l in open(sys.argv[1], newline=\"\", encoding=\"utf-8\") if not l.startswith(\"#\"))\n"
      "for r in csv.reader(lines, strict=True): print(\"\\x1f\".join(r))' '" +
      file.string() + "'");
  std::vector<std::vector<std::string>> records;
  if (r.exitCode != 0) return records;
  std::size_t start = 0;
  for (std::size_t end; (end = r.output.find('\n', start)) != std::string::npos; start = end + 1) {
    std::vector<std::string> fields(1);
    for (char c : r.output.substr(start, end - start)) {
      if (c == '\x1f') fields.emplace_back();
      else fields.back().push_back(c);
    }
    records.push_back(std::move(fields));
  }
  return records;
}

// Why pandas cannot be used here; none when it can.
inline std::optional<std::string> pandasMissing() {
  const auto probe = runCommand("/usr/bin/python3 -c 'import pandas'");
  if (probe.exitCode == 0) return std::nullopt;
  return "python3-pandas is not installed (scripts/deps.sh installs it): " + probe.output;
}

// What pandas made of a table.
struct PandasView {
  bool loaded = false;
  std::string output;  // the reader's whole output, for failure messages
  std::vector<std::string> columns;
  long rows = -1;
  bool utc = false;         // time_iso parsed as datetimes in UTC
  bool increasing = false;  // time_iso and elapsed_s both strictly increasing
  // The largest difference between a row's time since start_time and its elapsed_s.
  double skew = -1;
  std::vector<long> empty;            // per column: the cells pandas read as NaN
  std::vector<bool> numeric;          // per column after the two time columns
  std::vector<std::string> comments;  // the comment block's keys, in order
};

namespace detail {

constexpr const char* kPandasScript = R"(import sys
import pandas as pd
path = sys.argv[1]
comments = {}
with open(path, encoding="utf-8", newline="") as f:
    for line in f:
        if line.startswith("#"):
            key, _, value = line[1:].strip().partition(": ")
            comments[key] = value
d = pd.read_csv(path, comment="#", parse_dates=["time_iso"])
t = d["time_iso"]
e = d["elapsed_s"]
print("columns\t" + "\x1f".join(d.columns))
print("rows\t%d" % len(d))
print("utc\t%d" % (isinstance(t.dtype, pd.DatetimeTZDtype) and str(t.dt.tz) == "UTC"))
print("increasing\t%d" % (t.is_monotonic_increasing and t.is_unique and e.is_monotonic_increasing and e.is_unique))
start = pd.Timestamp(comments["start_time"])
print("skew\t%.6f" % ((t - start).dt.total_seconds() - e).abs().max())
print("empty\t" + "\x1f".join(str(int(d[c].isna().sum())) for c in d.columns))
print("numeric\t" + "\x1f".join(str(int(pd.api.types.is_numeric_dtype(d[c]))) for c in d.columns[2:]))
print("comments\t" + "\x1f".join(comments))
)";

inline std::vector<std::string> fieldsOf(const std::string& text) {
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == '\x1f') out.emplace_back();
    else out.back().push_back(c);
  }
  return out;
}

}  // namespace detail

// Loads `file` with pandas; the script goes into `scratch`.
inline PandasView readWithPandas(const std::filesystem::path& file, const std::filesystem::path& scratch) {
  const auto script = scratch / "read_table.py";
  std::ofstream(script) << detail::kPandasScript;
  const auto r = runCommand("/usr/bin/python3 '" + script.string() + "' '" + file.string() + "'");
  PandasView v;
  v.output = r.output;
  if (r.exitCode != 0) return v;
  v.loaded = true;
  std::size_t start = 0;
  for (std::size_t end; (end = r.output.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = r.output.substr(start, end - start);
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string key = line.substr(0, tab), value = line.substr(tab + 1);
    if (key == "columns") v.columns = detail::fieldsOf(value);
    else if (key == "rows") v.rows = std::stol(value);
    else if (key == "utc") v.utc = value == "1";
    else if (key == "increasing") v.increasing = value == "1";
    else if (key == "skew") v.skew = std::stod(value);
    else if (key == "comments") v.comments = detail::fieldsOf(value);
    else if (key == "empty")
      for (const auto& n : detail::fieldsOf(value)) v.empty.push_back(std::stol(n));
    else if (key == "numeric")
      for (const auto& n : detail::fieldsOf(value)) v.numeric.push_back(n == "1");
  }
  return v;
}

// What every table of the console must be to pandas: loaded, with `header` and
// `dataRows` rows, UTC times that increase, seconds since the start that agree with them,
// numbers in every value column, and a NaN count per column. Use with
// ASSERT_NO_FATAL_FAILURE.
inline void expectPandasTable(const PandasView& frame, const std::vector<std::string>& header, long dataRows) {
  ASSERT_TRUE(frame.loaded) << frame.output;
  EXPECT_EQ(frame.columns, header) << frame.output;
  EXPECT_EQ(frame.rows, dataRows) << frame.output;
  EXPECT_TRUE(frame.utc) << frame.output;
  EXPECT_TRUE(frame.increasing) << frame.output;
  // The seconds since the start and the wall clock tell the same time; only a fault
  // (another unit, another origin) is a second off.
  EXPECT_GE(frame.skew, 0) << frame.output;
  EXPECT_LT(frame.skew, 1.0) << frame.output;
  EXPECT_EQ(frame.numeric, std::vector<bool>(header.size() - 2, true)) << frame.output;
  ASSERT_EQ(frame.empty.size(), header.size()) << frame.output;
}

}  // namespace lorvex::testing
