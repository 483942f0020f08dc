#include "measurement/Channels.h"

#include <algorithm>

namespace lorvex::channels {

bool inLaserSet(const Channel& row, bool detailLog, bool lxtr700) {
  switch (row.boards) {
    case Boards::All:
      return true;
    case Boards::DetailLog:
      return detailLog;
    case Boards::DetailLogOther:
      return detailLog && !lxtr700;
    case Boards::DetailLogLxtr700:
      return detailLog && lxtr700;
    case Boards::NotClass40:
      break;
  }
  return false;
}

bool onIcrBoard(const Channel& row, std::optional<long long> icrClass) {
  return row.boards != Boards::NotClass40 || icrClass != kIcrClass40;
}

std::vector<const Channel*> laserSet(bool detailLog, bool lxtr700) {
  std::vector<const Channel*> set;
  for (const Channel& row : laser())
    if (inLaserSet(row, detailLog, lxtr700)) set.push_back(&row);
  return set;
}

std::vector<const Channel*> icrSet() {
  std::vector<const Channel*> set;
  for (const Channel& row : icr()) set.push_back(&row);
  set.push_back(&nop());
  return set;
}

std::vector<const Channel*> analogArraySet(long long channels) {
  const auto rows = analogArray();
  const auto n = static_cast<std::size_t>(std::clamp<long long>(channels, 0, static_cast<long long>(rows.size())));
  std::vector<const Channel*> set;
  for (std::size_t ch = 0; ch < n; ++ch) set.push_back(&rows[ch]);
  set.push_back(&nop());
  return set;
}

const Channel* find(const std::vector<const Channel*>& set, std::string_view key) {
  const auto it = std::find_if(set.begin(), set.end(), [key](const Channel* row) { return row->key == key; });
  return it == set.end() ? nullptr : *it;
}

}  // namespace lorvex::channels
