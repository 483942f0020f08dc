#pragma once
// A header as SCPI documents write it, and whether a parsed header is one of its forms.
//
//   *IDN                       a common command: the name as written, any case
//   :SOURce:FREQuency[:CW]     the capitals are the short form, the whole word the long
//                              one; either matches in any case (SOUR, sour, SOURCE), no
//                              length in between (SOURC does not); a node in brackets may
//                              be left out
//   :SENSe#:POWer              '#': the node takes a numeric suffix (SENS2), 1 when left out

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex::remote {

class HeaderPattern {
 public:
  struct Node {
    std::string shortForm;  // "SOUR"
    std::string longForm;   // "SOURCE"
    bool optional = false;
    bool suffix = false;
  };

  // No value, and `why` says what is wrong, for a pattern that breaks the rules above.
  static std::optional<HeaderPattern> compile(std::string_view pattern, std::string* why = nullptr);

  // Whether `path` (upper case, as the parser gives it) is a form of this header. On a
  // match `suffixes` gets one number per '#' node, in order: 1 when left out, else as
  // written (0 too, and 1000000 for anything longer than six digits), for the caller to
  // hold against its range.
  bool matches(bool common, const std::vector<std::string>& path, std::vector<long>* suffixes = nullptr) const;

  bool common() const { return common_; }
  const std::string& text() const { return text_; }
  const std::vector<Node>& nodes() const { return nodes_; }
  // The path with every optional node, in long or short forms: two rows that claim
  // one of each other's forms would make a header ambiguous.
  std::vector<std::string> fullPath(bool longForms) const;
  // The path without the optional nodes.
  std::vector<std::string> shortestPath() const;

 private:
  bool matchFrom(const std::vector<std::string>& path, std::size_t i, std::size_t j, std::vector<long>* suffixes) const;

  std::string text_;
  bool common_ = false;
  std::vector<Node> nodes_;
};

}  // namespace lorvex::remote
