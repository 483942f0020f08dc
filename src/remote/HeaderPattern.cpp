/*
 * Turns a written header pattern into a list of nodes and tests parsed headers against it.
 * compile() walks the text once, with readNode() taking the names of ordinary headers, and gives a
 * complete pattern or a reason for refusing it. matches() hands ordinary paths to the recursive
 * matchFrom(), which can either take or skip an optional node. Comparisons are exact, so paths
 * must arrive in upper case.
 */
#include "remote/HeaderPattern.h"

namespace lorvex::remote {

namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char upperCase(char c) { return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// A suffix of more digits than this is beyond every range; it reads as kSuffixBeyond.
constexpr std::size_t kSuffixDigits = 6;
// One more than 999999, the largest value six digits can give, so it cannot be confused with a
// shorter suffix.
constexpr long kSuffixBeyond = 1'000'000;

bool fail(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}

// Reads "Name" or "Name#" at `at`: capitals first (the short form), then small letters.
bool readNode(std::string_view p, std::size_t& at, HeaderPattern::Node& node, std::string* why) {
  const std::size_t start = at;
  while (at < p.size() && isUpper(p[at])) node.shortForm += p[at++];
  if (node.shortForm.empty()) return fail(why, "a node must start with its short form in capitals");
  // The long form begins with the short one: "SOURce" gives SOUR and SOURCE, while "CW" gives CW
  // for both.
  node.longForm = node.shortForm;
  while (at < p.size() && isLower(p[at])) node.longForm += upperCase(p[at++]);
  if (at < p.size() && p[at] == '#') {
    node.suffix = true;
    ++at;
  }
  // Refuses ":SOURceX" and ":SENSe2"; other stray characters are left for compile(), which checks
  // what follows the node.
  if (at < p.size() && (isUpper(p[at]) || isDigit(p[at])))
    return fail(why, "capitals may only stand at the start of a node: " + std::string(p.substr(start)));
  return true;
}

}  // namespace

std::optional<HeaderPattern> HeaderPattern::compile(std::string_view p, std::string* why) {
  HeaderPattern out;
  out.text_ = std::string(p);
  if (!p.empty() && p.front() == '*') {
    out.common_ = true;
    Node node;
    for (std::size_t i = 1; i < p.size(); ++i) {
      if (!isUpper(p[i])) {
        fail(why, "a common command is written in capitals");
        return std::nullopt;
      }
      node.longForm += p[i];
    }
    if (node.longForm.empty()) {
      fail(why, "a common command needs a name");
      return std::nullopt;
    }
    node.shortForm = node.longForm;
    out.nodes_.push_back(node);
    return out;
  }
  std::size_t at = 0;
  while (at < p.size()) {
    Node node;
    if (p[at] == '[') {
      node.optional = true;
      ++at;
    }
    if (at >= p.size() || p[at] != ':') {
      fail(why, "each node starts with ':'");
      return std::nullopt;
    }
    ++at;
    if (!readNode(p, at, node, why)) return std::nullopt;
    if (node.optional) {
      if (at >= p.size() || p[at] != ']') {
        fail(why, "an optional node ends with ']'");
        return std::nullopt;
      }
      ++at;
    }
    out.nodes_.push_back(node);
  }
  bool required = false;
  // Without a required node the pattern would match an empty path. An empty pattern fails here as
  // well, having no nodes.
  for (const Node& n : out.nodes_) required = required || !n.optional;
  if (!required) {
    fail(why, "a header needs at least one node that is not optional");
    return std::nullopt;
  }
  return out;
}

bool HeaderPattern::matches(bool common, const std::vector<std::string>& path, std::vector<long>* suffixes) const {
  if (common != common_) return false;
  if (common_) return path.size() == 1 && path[0] == nodes_[0].longForm;
  // Collected apart, so a failed match leaves the caller's vector as it was.
  std::vector<long> found;
  if (!matchFrom(path, 0, 0, &found)) return false;
  if (suffixes) *suffixes = std::move(found);
  return true;
}

// Matches the path from i against the nodes from j, and both must run out together. For
// [:SOURce]:POWer and the path POW, the first node does not fit and is skipped, then POWer takes
// POW at i = 0.
bool HeaderPattern::matchFrom(const std::vector<std::string>& path, std::size_t i, std::size_t j,
                              std::vector<long>* suffixes) const {
  if (j == nodes_.size()) return i == path.size();
  const Node& node = nodes_[j];
  if (i < path.size()) {
    std::string_view name = path[i];
    long suffix = 1;
    if (node.suffix) {
      // SENS2 splits into SENS and 2; a bare SENS has no digits and keeps suffix 1.
      std::size_t digits = name.size();
      while (digits > 0 && isDigit(name[digits - 1])) --digits;
      const std::string_view written = name.substr(digits);
      if (written.size() > kSuffixDigits) {
        suffix = kSuffixBeyond;
      } else if (!written.empty()) {
        suffix = 0;
        for (char c : written) suffix = suffix * 10 + (c - '0');
      }
      name = name.substr(0, digits);
    }
    if (name == node.shortForm || name == node.longForm) {
      if (node.suffix) suffixes->push_back(suffix);
      if (matchFrom(path, i + 1, j + 1, suffixes)) return true;
      // The rest failed, so this number goes, or later ones would pair with the wrong '#' node.
      if (node.suffix) suffixes->pop_back();
    }
  }
  if (node.optional) {
    // A skipped node still reports 1, keeping one number per '#' node.
    if (node.suffix) suffixes->push_back(1);
    if (matchFrom(path, i, j + 1, suffixes)) return true;
    if (node.suffix) suffixes->pop_back();
  }
  return false;
}

std::vector<std::string> HeaderPattern::fullPath(bool longForms) const {
  std::vector<std::string> out;
  for (const Node& n : nodes_) out.push_back(longForms ? n.longForm : n.shortForm);
  return out;
}

std::vector<std::string> HeaderPattern::shortestPath() const {
  std::vector<std::string> out;
  for (const Node& n : nodes_)
    if (!n.optional) out.push_back(n.shortForm);
  return out;
}

}  // namespace lorvex::remote
