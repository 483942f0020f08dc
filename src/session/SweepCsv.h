#pragma once
// A sweep's CSV (CsvTable.h's shape): the comment block with the console, the device,
// the port, the start and the settings at start, and the plan; then the header
//
//   <stepped> [<unit>],time_iso,elapsed_s,outcome,<channel> [<unit>],...
//
// (`ftf [GHz]`, `channel`, `power [dBm]`...), and one row per step: the stepped value,
// the wall-clock time and the seconds since the start when its readings were taken, the
// outcome (done, refused, not settled, no reply), then the readings, empty where the
// laser gave none. Pure text.

#include <chrono>
#include <string>
#include <vector>

#include "session/CsvTable.h"
#include "session/SweepEngine.h"
#include "session/SweepPlan.h"

namespace lorvex {
class Parameters;
}

namespace lorvex::session::sweep {

inline constexpr char kOutcomeColumn[] = "outcome";

// The comments of any file of the console's: version, model, serial, firmware, port,
// start, and the settings at start as the store holds them (frequency, power set point,
// fine tune, channel and grid). A value the store lacks is left out.
std::vector<csv::Comment> deviceComments(const Parameters& parameters, const std::string& port,
                                         std::chrono::system_clock::time_point start);

// deviceComments, then `sweep: <describe(plan)>`, then the comment block's text.
std::string csvComments(const Plan& plan, const Parameters& parameters, const std::string& port,
                        std::chrono::system_clock::time_point start);
// The columns, with the readings' units from the laser's channel rows.
std::vector<csv::Column> csvColumns(const Plan& plan, const Parameters& parameters);
std::string csvHeader(const Plan& plan, const Parameters& parameters);
std::string csvRow(const Step& step);

}  // namespace lorvex::session::sweep
