/*
 * Walks the arguments once, looks each up in the option table, checks its value and applies it to
 * the setup or queues it. The first refusal or help request returns early with an exit code and a
 * default setup, dropping what was gathered so far.
 */
#include "OptionParser.h"

#include "Options.h"
#include "Usage.h"
#include "link/NumberText.h"

namespace sim {

namespace {

Parsed end(int exitCode, std::string message) {
  Parsed p;
  p.exitCode = exitCode;
  p.message = std::move(message);
  return p;
}

// Why `v` is not a value of `o` (the message after "lorvex-sim: "); fills in its number.
std::optional<std::string> valueProblem(const Option& o, OptionValue& v) {
  const std::string name(o.name);
  if (o.kind == Kind::Text) return o.check ? o.check(v.text) : std::nullopt;
  if (o.kind != Kind::Number) return std::nullopt;
  const auto n = lorvex::numtext::parseCLong(v.text, 0);
  if (!n) return name + ": not a number: " + v.text;
  // Checked before it becomes the int the setting takes, so that 2^32 + 1 is not 1.
  if (o.range.contains(*n)) {
    v.number = static_cast<int>(*n);
    return std::nullopt;
  }
  if (o.range.low == 0 && o.range.high == kNotNegative.high) return name + " must not be negative";
  return name + " takes " + std::to_string(o.range.low) + ".." + std::to_string(o.range.high) + ", not " +
         std::to_string(*n);
}

// Setters run at once, while edits are queued with their values, because a later --profile would
// overwrite the preset they change.
void take(const Option& o, const OptionValue& v, Setup& s) {
  s.given.push_back(&o);
  if (o.set) o.set(s, v);
  if (o.edit) s.laserEdits.push_back({o.edit, v});
}

}  // namespace

Parsed parseCommandLine(std::span<const std::string> args) {
  Parsed parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const Option* o = findOption(arg);
    if (!o) return end(2, "lorvex-sim: unknown option: " + arg + "\n" + usageText());
    if (o->kind == Kind::Help) return end(0, usageText());
    OptionValue v;
    if (o->kind != Kind::Flag) {
      if (i + 1 >= args.size()) return end(2, "lorvex-sim: " + arg + " needs a value\n" + usageText());
      // The next argument is the value whatever it looks like, even another option's name; the
      // extra step keeps the loop from reading it as an option.
      v.text = args[++i];
    }
    if (const auto problem = valueProblem(*o, v)) return end(2, "lorvex-sim: " + *problem + "\n");
    take(*o, v, parsed.setup);
  }
  return parsed;
}

}  // namespace sim
