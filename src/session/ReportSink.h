#pragma once
// How a presenter reports: one value per pass or per step of an action, computed on
// the presenter's thread and handed whole to the sink, in order. The window posts each
// value once to its GUI thread and applies it there (TabWorkers::sink); lorvexctl
// prints; tests record.

#include <functional>

namespace lorvex::session {

template <class Report>
using ReportSink = std::function<void(Report)>;

}  // namespace lorvex::session
