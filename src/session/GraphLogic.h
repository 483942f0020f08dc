#pragma once
// What the Graph tab shows, computed without a window: the display configurations,
// the look-back options, which four rows the radio buttons show, and the axis rules.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "measurement/Measurementlog.h"

namespace lorvex::session::graph {

struct DisplayRow {
  std::string label;        // radio button text
  std::string measurement;  // name of the measurement and of its series
  std::string unit;
  double span = 0;      // the y axis spans at least this much
  double step = 1;      // y limits are multiples of it
  double lowest = 0;    // the y axis never starts below it
  double highest = 0;   // the y axis never ends above it
  bool onBoard = true;  // false: a channel the connected board does not carry
};
using DisplayConfiguration = std::vector<DisplayRow>;

DisplayConfiguration laserConfiguration();
// `icrClass` marks the channels a board of that class lacks (none known: it has them all).
DisplayConfiguration icrConfiguration(std::optional<long long> icrClass = std::nullopt);
// Four rows for channels firstChannel to firstChannel + 3.
DisplayConfiguration analogArrayConfiguration(int firstChannel);

struct ConfigurationChoice {
  DisplayConfiguration rows;
  std::optional<int> selected;  // the new selected row; none keeps the current one
};
// The configuration for a device type; `chset` is the row an ICR or analog array tab chose.
ConfigurationChoice chooseConfiguration(const std::string& deviceType, int ch = 0,
                                        std::optional<int> chset = std::nullopt,
                                        std::optional<long long> icrClass = std::nullopt);

// What the graph says in place of a value or a line.
inline constexpr char kNotOnBoard[] = "not on this board";
inline constexpr char kNoTrace[] = "No trace for an LXAM1xx: its power is shown on the LXAM1xx tab";
// The axis titles: x counts from the connection or from the last RESET; y is the drawn
// row's label with its unit.
inline constexpr char kTimeSinceConnect[] = "Time since connect (s)";
inline constexpr char kTimeSinceReset[] = "Time since RESET (s)";
std::string yAxisTitle(const DisplayRow& row);

struct LookBack {
  std::string text;
  double window = 0;  // seconds
  double xstep = 0;   // seconds
};
const std::vector<LookBack>& lookBackOptions();
// Index of "10 Minutes", the choice at start.
int defaultLookBackIndex();
// The option at `index`, or the default one for an index outside the list.
const LookBack& lookBackAt(int index);

// The first of the four rows the radio buttons show: kept while the selection is
// among them, else the selection itself, never past the last four rows.
int shownStart(int selected, int first, int rows);
// The row drawn for a selection; a selection beyond a rebuilt configuration draws
// the nearest row that exists.
int drawnRow(int selected, int rows);

struct AxisRange {
  double lo = 0;
  double hi = 1;
  bool operator==(const AxisRange&) const = default;
};
AxisRange xAxisRange(double minTime, double maxTime, double xstep);
AxisRange yAxisRange(double minValue, double maxValue, const DisplayRow& row);
// Distance between axis ticks: 1, 2 or 5 times a power of ten, giving at most
// `maxIntervals` intervals over the range.
double tickInterval(const AxisRange& range, int maxIntervals = 10);

struct GraphFrame {
  std::string measurement;
  std::vector<std::pair<double, double>> points;  // (time since resettime, value)
  // Where in `points` each drawn line begins: an empty entry between two values (no
  // reading at that time) breaks the line rather than bridging the time or drawing a 0.
  std::vector<std::size_t> lineStarts;
  std::optional<AxisRange> x;  // none when there is no point to draw
  std::optional<AxisRange> y;
  double xTick = 1;
  double yTick = 1;
  bool standIn = false;  // no series to draw: the single point is a placeholder, not a reading
  std::string xTitle = kTimeSinceConnect;
  std::string yTitle;
  std::string note;  // said on the plot: why it draws no line

  bool operator==(const GraphFrame&) const = default;
};
// Where the x axis counts from: the connection, or the RESET button's press.
enum class TimeOrigin { Connect, Reset };
// The picture for a window of the series store (none: the store does not hold the series).
// Empty entries draw nothing and break the line.
// A row the board does not carry draws nothing and says so.
GraphFrame buildFrame(const std::optional<Measurementlog::Window>& data, double resettime, const DisplayRow& row,
                      const LookBack& lookBack, TimeOrigin origin = TimeOrigin::Connect);
// The picture for a device without measurements to draw (an LXAM1xx): empty axes and kNoTrace.
GraphFrame noTraceFrame(const LookBack& lookBack);
// The frame's points cut into its lines.
std::vector<std::vector<std::pair<double, double>>> frameLines(const GraphFrame& frame);

// A value label: two decimals, a blank and the unit ("10.25 dBm"); "no reply" for NaN,
// a reading without an answer.
std::string valueText(double value, const std::string& unit);
// The value label of a row: valueText, blank for a reading not asked for yet (no
// value), or kNotOnBoard for a channel the board lacks.
std::string rowText(const DisplayRow& row, std::optional<double> latest);
// The drawn line as comma-separated text: a header, then one time,value line per point.
std::string csvText(const std::string& measurement, const std::vector<std::pair<double, double>>& points);

}  // namespace lorvex::session::graph
