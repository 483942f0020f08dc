/*
 * Builds the --help text from the option table, so a new option shows up without any text being
 * edited here. usageText() first measures the longest term, then walks the table once for each
 * heading: options grouped by scope, then run-time commands grouped by reach. A table row may
 * carry an option, a command or both, and an empty name or command keeps it out of that half.
 */
#include "Usage.h"

#include <algorithm>
#include <sstream>
#include <string_view>

#include "Options.h"

namespace sim {

namespace {

// Bytes a wrapped line may hold, the indent before the help included.
constexpr std::size_t kWidth = 100;

constexpr std::string_view kIntro =
    "usage: lorvex-sim [OPTION]...\n"
    "Serves a simulated device on a pseudo-terminal until SIGINT, SIGTERM or SIGHUP. stdout carries\n"
    "one line, \"PORT <path>\"; everything else goes to stderr.\n";

struct ScopeTitle {
  Scope scope;
  std::string_view title;
};
// Headings in the order they are printed. A row whose scope has no entry here is left out of the
// help; kReaches decides the same way for commands.
constexpr ScopeTitle kScopes[] = {
    {Scope::Any, "Any profile:"},
    {Scope::Registers, "Register devices, and the lasers in a chassis (on top of the preset, in any order):"},
    {Scope::Text, "The text device (--profile text):"},
    {Scope::Chassis, "A chassis (--profile chassis-idp, chassis-dx):"},
    {Scope::Image, "A firmware image instead of serving:"},
};

struct ReachTitle {
  Reach reach;
  std::string_view title;
};
constexpr ReachTitle kReaches[] = {
    {Reach::Server, "Any profile:"},
    {Reach::Registers, "Register devices and chassis:"},
    {Reach::Lasers, "Lasers, also in a chassis:"},
    {Reach::IcrBoard, "ICR board:"},
    {Reach::AnalogArray, "Analog array:"},
    {Reach::Text, "The text device:"},
    {Reach::Chassis, "A chassis:"},
};

constexpr std::string_view kCommandsIntro =
    "\nWith --stdin-control, stdin lines are commands (EOF quits; what is refused is reported on stderr)\n"
    "and change what the device does from then on.\n";

std::string optionTerm(const Option& o) {
  std::string term(o.name);
  if (!o.alias.empty()) term += ", " + std::string(o.alias);
  if (!o.value.empty()) term += " " + std::string(o.value);
  return term;
}

// The help, and the range of a number where it is bounded.
std::string optionHelp(const Option& o) {
  std::string help(o.help);
  // The range is left off when its upper end is kNotNegative's, even if the lower end is bounded.
  const bool bounded = o.range.low > kAnyInt.low || o.range.high < kAnyInt.high;
  if (o.kind == Kind::Number && bounded && o.range.high != kNotNegative.high)
    help += " (" + std::to_string(o.range.low) + ".." + std::to_string(o.range.high) + ")";
  return help;
}

std::string commandTerm(const Option& o) {
  std::string term(o.command);
  if (!o.commandValue.empty()) term += " " + std::string(o.commandValue);
  return term;
}

// A command without help of its own points to the option on the same row, so such a row needs a
// name.
std::string commandHelp(const Option& o) {
  if (!o.commandHelp.empty()) return std::string(o.commandHelp);
  return "as " + std::string(o.name);
}

// "  term  help", the help wrapped at kWidth under its first column.
std::string entry(const std::string& term, std::string_view help, std::size_t column) {
  std::string out = "  " + term;
  // The count is unsigned, so the column must lie at least two past the term. helpColumn() sees to
  // that: a longest term of 20 gives column 24, and 24 - 22 leaves two blanks.
  out.append(column - out.size(), ' ');
  std::size_t lineLength = column;
  bool lineEmpty = true;
  std::istringstream words{std::string(help)};
  for (std::string word; words >> word;) {
    // The 1 is the blank before the word: at length 95 a word of 4 still fits (100) and one of 5
    // wraps. A word too long for a line is not split.
    if (!lineEmpty && lineLength + 1 + word.size() > kWidth) {
      out += "\n" + std::string(column, ' ');
      lineLength = column;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++lineLength;
    }
    out += word;
    lineLength += word.size();
    lineEmpty = false;
  }
  return out + "\n";
}

// Where the help starts: past the longest term.
std::size_t helpColumn() {
  std::size_t longest = 0;
  for (const Option& o : options()) {
    if (!o.name.empty()) longest = std::max(longest, optionTerm(o).size());
    if (!o.command.empty()) longest = std::max(longest, commandTerm(o).size());
  }
  return longest + 4;
}

}  // namespace

std::string usageText() {
  const std::size_t column = helpColumn();
  std::string out(kIntro);
  for (const ScopeTitle& s : kScopes) {
    out += "\n" + std::string(s.title) + "\n";
    for (const Option& o : options())
      if (!o.name.empty() && o.scope == s.scope) out += entry(optionTerm(o), optionHelp(o), column);
  }
  out += kCommandsIntro;
  for (const ReachTitle& r : kReaches) {
    out += "\n" + std::string(r.title) + "\n";
    for (const Option& o : options())
      if (!o.command.empty() && o.reach == r.reach) out += entry(commandTerm(o), commandHelp(o), column);
  }
  return out;
}

}  // namespace sim
