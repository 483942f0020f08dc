#include "session/GraphLogic.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "link/NumberText.h"
#include "measurement/Channels.h"
#include "measurement/Measurements.h"

namespace lorvex::session::graph {

namespace {

DisplayRow displayRow(const channels::Channel& row, bool onBoard = true) {
  const channels::GraphAxis& axis = *row.graph;
  return {row.label, row.name, row.unit, axis.span, axis.step, axis.lowest, axis.highest, onBoard};
}

}  // namespace

DisplayConfiguration laserConfiguration() {
  std::vector<const channels::Channel*> shown;
  for (const channels::Channel& row : channels::laser())
    if (row.graph) shown.push_back(&row);
  std::sort(shown.begin(), shown.end(), [](const channels::Channel* a, const channels::Channel* b) {
    return a->graph->position < b->graph->position;
  });
  DisplayConfiguration rows;
  for (const channels::Channel* row : shown) rows.push_back(displayRow(*row));
  return rows;
}

DisplayConfiguration icrConfiguration(std::optional<long long> icrClass) {
  DisplayConfiguration rows;
  for (const channels::Channel& row : channels::icr())
    rows.push_back(displayRow(row, channels::onIcrBoard(row, icrClass)));
  return rows;
}

DisplayConfiguration analogArrayConfiguration(int firstChannel) {
  DisplayConfiguration rows;
  // The window of four within the array's channels.
  for (int ch = std::max(firstChannel, 0); ch < firstChannel + 4 && ch < channels::kAnalogArrayChannels; ++ch)
    rows.push_back(displayRow(channels::analogArrayPower(ch)));
  return rows;
}

ConfigurationChoice chooseConfiguration(const std::string& deviceType, int ch, std::optional<int> chset,
                                        std::optional<long long> icrClass) {
  ConfigurationChoice choice;
  if (deviceType == "AnalogArray") {
    choice.rows = analogArrayConfiguration(ch);
    if (chset) choice.selected = *chset - ch;
  } else if (deviceType == "ICR") {
    choice.rows = icrConfiguration(icrClass);
    if (chset) choice.selected = *chset;
  } else {
    choice.rows = laserConfiguration();
  }
  return choice;
}

// The table is built once and lives until the program ends, so references handed out by lookBackAt
// stay valid.
const std::vector<LookBack>& lookBackOptions() {
  static const std::vector<LookBack> options = {
      {"1 Minute", 60, 10},      {"10 Minutes", 600, 100}, {"60 Minutes", 3600, 600},
      {"12 Hours", 43200, 3600}, {"1 Day", 86400, 14400},  {"1 Week", 604800, 86400},
  };
  return options;
}

int defaultLookBackIndex() { return 1; }

const LookBack& lookBackAt(int index) {
  const auto& options = lookBackOptions();
  if (index < 0 || index >= static_cast<int>(options.size())) return options[defaultLookBackIndex()];
  return options[static_cast<std::size_t>(index)];
}

// With 9 rows and first 3, selecting 5 keeps the window at 3, while selecting 8 asks for 8 and is
// pulled back to 5, which still contains row 8. With fewer than four rows the limit turns negative
// and the last line lifts it to 0.
int shownStart(int selected, int first, int rows) {
  int start = (first <= selected && selected < first + 4) ? first : selected;
  if (start > rows - 4) start = rows - 4;
  return std::max(start, 0);
}

int drawnRow(int selected, int rows) {
  // std::clamp needs its lower bound not above its upper one, so an empty configuration is
  // answered first.
  if (rows <= 0) return 0;
  return std::clamp(selected, 0, rows - 1);
}

// Times 130 to 725 in steps of 100 give 100 to 800. The extra step applies to a maximum on a
// multiple too, 700 also giving 800, so the newest point never sits on the right edge.
AxisRange xAxisRange(double minTime, double maxTime, double xstep) {
  return {std::trunc(minTime / xstep) * xstep, (std::trunc(maxTime / xstep) + 1) * xstep};
}

// Example with span 3 and step 0.5: values 10.1 to 10.3 start as 10 to 10.5, then grow by a step
// on both sides until they read 8.5 to 12. Clamping comes last, so the row's bounds can cut the
// range below its span.
AxisRange yAxisRange(double minValue, double maxValue, const DisplayRow& row) {
  AxisRange r{std::trunc(minValue / row.step) * row.step, (std::trunc(maxValue / row.step) + 1) * row.step};
  while (r.hi - r.lo < row.span) {
    r.lo -= row.step;
    r.hi += row.step;
  }
  // Truncating a negative minimum moves the start above it (-8.14 in steps of 5 starts
  // at -5), which would leave the line below the axis: start a step lower until it shows.
  while (r.lo > minValue && std::isfinite(minValue)) r.lo -= row.step;
  AxisRange clamped = r;
  if (clamped.lo < row.lowest) clamped.lo = row.lowest;
  if (clamped.hi > row.highest) clamped.hi = row.highest;
  // Values wholly outside the row's bounds would leave nothing to show: keep them visible.
  return clamped.lo < clamped.hi ? clamped : r;
}

double tickInterval(const AxisRange& range, int maxIntervals) {
  const double width = range.hi - range.lo;
  // Written as a negation so that a NaN width is caught together with zero and negative ones; the
  // logarithm below needs a positive, finite width.
  if (!(width > 0) || !std::isfinite(width) || maxIntervals < 1) return 1;
  double interval = std::pow(10.0, std::floor(std::log10(width / maxIntervals)));
  // Width 3.5 with 10 intervals starts at 0.1: 35 and 17.5 intervals are too many, 0.5 gives 7 and
  // is taken. Width 7 fails at 0.1, 0.2 and 0.5, and the next decade gives 1. The small allowance
  // accepts a quotient that rounding put just above the limit.
  for (;;) {
    for (double f : {1.0, 2.0, 5.0})
      if (width / (interval * f) <= maxIntervals + 1e-9) return interval * f;
    interval *= 10;
  }
}

std::string yAxisTitle(const DisplayRow& row) { return row.label + " (" + row.unit + ")"; }

GraphFrame buildFrame(const std::optional<Measurementlog::Window>& data, double resettime, const DisplayRow& row,
                      const LookBack& lookBack, TimeOrigin origin) {
  GraphFrame frame;
  frame.measurement = row.measurement;
  frame.xTitle = origin == TimeOrigin::Reset ? kTimeSinceReset : kTimeSinceConnect;
  frame.yTitle = yAxisTitle(row);
  if (!row.onBoard) {
    // The board answers for the channel all the same; what it sends is no reading.
    frame.note = row.label + ": " + kNotOnBoard;
    frame.x = xAxisRange(0, 0, lookBack.xstep);
    frame.y = yAxisRange(row.lowest, row.lowest, row);
    frame.xTick = tickInterval(*frame.x);
    frame.yTick = tickInterval(*frame.y);
    return frame;
  }
  if (!data) {
    frame.points.emplace_back(0.0, 0.0);  // the point (resettime, 0) after the shift
    frame.lineStarts.push_back(0);
    frame.standIn = true;
  } else {
    const auto& [times, values] = *data;
    const std::size_t n = std::min(times.size(), values.size());
    bool gap = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (!values[i]) {
        gap = true;
        continue;
      }
      if (gap) frame.lineStarts.push_back(frame.points.size());
      gap = false;
      frame.points.emplace_back(times[i] - resettime, *values[i]);
    }
  }
  if (frame.points.empty()) return frame;

  auto [tmin, tmax] = std::minmax_element(frame.points.begin(), frame.points.end(),
                                          [](const auto& a, const auto& b) { return a.first < b.first; });
  auto [vmin, vmax] = std::minmax_element(frame.points.begin(), frame.points.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
  frame.x = xAxisRange(tmin->first, tmax->first, lookBack.xstep);
  frame.y = yAxisRange(vmin->second, vmax->second, row);
  frame.xTick = tickInterval(*frame.x);
  frame.yTick = tickInterval(*frame.y);
  return frame;
}

GraphFrame noTraceFrame(const LookBack& lookBack) {
  GraphFrame frame;
  frame.note = kNoTrace;
  frame.x = xAxisRange(0, 0, lookBack.xstep);
  frame.y = AxisRange{0, 1};
  frame.xTick = tickInterval(*frame.x);
  frame.yTick = tickInterval(*frame.y);
  return frame;
}

std::vector<std::vector<std::pair<double, double>>> frameLines(const GraphFrame& frame) {
  std::vector<std::vector<std::pair<double, double>>> lines;
  for (std::size_t k = 0; k < frame.lineStarts.size(); ++k) {
    const std::size_t begin = std::min(frame.lineStarts[k], frame.points.size());
    const std::size_t end =
        k + 1 < frame.lineStarts.size() ? std::min(frame.lineStarts[k + 1], frame.points.size()) : frame.points.size();
    if (begin < end) lines.emplace_back(frame.points.begin() + begin, frame.points.begin() + end);
  }
  return lines;
}

std::string valueText(double value, const std::string& unit) {
  if (std::isnan(value)) return kNoReply;
  return numtext::formatFixed(value, 2) + " " + unit;
}

std::string rowText(const DisplayRow& row, std::optional<double> latest) {
  if (!row.onBoard) return kNotOnBoard;
  return latest ? valueText(*latest, row.unit) : std::string();
}

namespace {
std::string shortest(double v) {
  // to_chars writes no terminating zero, so the string ends at the returned pointer. It uses the
  // fewest digits that read back as the same double, and a decimal point whatever the locale,
  // which keeps the comma free as column separator.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}
}  // namespace

std::string csvText(const std::string& measurement, const std::vector<std::pair<double, double>>& points) {
  std::string out = "time(s)," + measurement + "\n";
  for (const auto& [t, v] : points) out += shortest(t) + "," + shortest(v) + "\n";
  return out;
}

}  // namespace lorvex::session::graph
