#pragma once
// Update server pages in the formats the console reads, and a fetcher that serves
// them from memory.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "state/PageFetcher.h"

namespace lorvex::testing {

class MemoryFetcher : public PageFetcher {
 public:
  std::map<std::string, std::string> pages;  // by path; a missing path is a failed fetch
  std::vector<std::string> asked;

  std::optional<std::string> get(const std::string& path) override {
    asked.push_back(path);
    const auto it = pages.find(path);
    if (it == pages.end()) return std::nullopt;
    return it->second;
  }
};

// A value between typographic quotes, as the pages write them.
inline std::string q(const std::string& text) { return "&#8216;" + text + "&#8217;"; }

struct Entry {
  std::string note, previous;
};

// The console version page.
inline std::string consolePage(const std::string& current, const std::vector<Entry>& entries = {}) {
  std::string page = "<html><body><div class=\"entry\">\n<p>CURRENT_VERSION = " + q(current) + "</p>\n";
  for (const auto& e : entries)
    page += "<p>CHANGES = " + q(e.note) + "</p>\n<p>PREVIOUS_VERSION = " + q(e.previous) + "</p>\n";
  return page + "</div></body></html>\n";
}

inline const std::vector<Entry> kConsoleEntries = {{"Faster connect", "2026.09.02"}, {"First release", "2026.01.01"}};
// As the store keeps them: without blanks.
inline const std::string kConsoleNotes = "-Fasterconnect\n-Firstrelease\n";

struct Section {
  std::string marker;  // "[LXTR700]"
  std::string current;
  std::vector<Entry> entries;
};

// The firmware page: blanks as &nbsp; and tags around the stamps, as a web page has them.
inline std::string firmwarePage(const std::vector<Section>& sections) {
  std::string page = "<html><body>\n";
  for (const auto& s : sections) {
    page += "<h2>" + s.marker + "</h2>\n<p>CURRENT_VERSION&nbsp;=&nbsp;<b>" + s.current + "</b></p>\n";
    for (const auto& e : s.entries)
      page += "<p>CHANGES = " + q(e.note) + "</p>\n<p>PREVIOUS_VERSION = " + e.previous + "</p>\n";
  }
  return page + "</body></html>\n";
}

inline std::vector<Section> standardSections() {
  return {
      {"[LXTR700]", "10363", {{"Sweep faster", "10330"}, {"Hush fix", "10290"}, {"First", "10200"}}},
      {"[LXTR600]", "20480", {{"Power table", "20400"}}},
      {"[ITLA]", "10500", {{"Grid fix", "10450"}}},
      {"[LXRB076]", "00300", {}},
  };
}
inline std::string standardFirmwarePage() { return firmwarePage(standardSections()); }

// The LXAM1xx firmware page.
inline std::string lxam1xxPage(const std::string& version, const std::vector<std::string>& commands) {
  std::string page = "<html><body>\n<h2>LXAM1xx firmware Version [" + version + "]</h2>\n<p>";
  for (const auto& c : commands) page += c + "<br />";
  return page + ":;<br /></p>\n</body></html>\n";
}

}  // namespace lorvex::testing
