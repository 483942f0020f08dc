#pragma once
// Minimum, median and maximum of a set of figures.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace lorvex::bench {

struct Summary {
  std::size_t count = 0;
  double min = 0, median = 0, max = 0;
};

inline Summary summarize(std::vector<double> values) {
  Summary s;
  s.count = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  s.min = values.front();
  s.max = values.back();
  s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return s;
}

}  // namespace lorvex::bench
