#include "remote/CommandTable.h"

#include <exception>
#include <stdexcept>

namespace lorvex::remote {

namespace {

std::string pathText(const ParsedCommand& c) {
  ParsedCommand header = c;
  header.parameters.clear();
  return canonical(header);
}

void checkShapes(const std::string& header, const std::optional<CommandForm>& form) {
  if (!form) return;
  bool optional = false;
  for (const ParamShape& s : form->parameters) {
    if (optional && !s.optional) throw std::invalid_argument(header + ": a required parameter follows an optional one");
    optional = optional || s.optional;
  }
}

}  // namespace

void CommandTable::add(CommandRow row) {
  std::string why;
  auto pattern = HeaderPattern::compile(row.header, &why);
  if (!pattern) throw std::invalid_argument(row.header + ": " + why);
  if (!row.set && !row.query) throw std::invalid_argument(row.header + ": neither a set nor a query form");
  checkShapes(row.header, row.set);
  checkShapes(row.header, row.query);
  // Two rows that take one of each other's fullest or shortest forms would share a header.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const HeaderPattern& other = patterns_[i];
    const bool clash = other.matches(pattern->common(), pattern->fullPath(true)) ||
                       other.matches(pattern->common(), pattern->shortestPath()) ||
                       pattern->matches(other.common(), other.fullPath(true)) ||
                       pattern->matches(other.common(), other.shortestPath());
    if (clash) throw std::invalid_argument(row.header + ": the row " + rows_[i].header + " takes it already");
  }
  rows_.push_back(std::move(row));
  patterns_.push_back(std::move(*pattern));
}

std::optional<std::size_t> CommandTable::rowIndex(const ParsedCommand& command, std::vector<long>* suffixes) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (patterns_[i].matches(command.common, command.path, suffixes)) return i;
  return std::nullopt;
}

const CommandRow* CommandTable::find(const ParsedCommand& command, std::vector<long>* suffixes) const {
  const auto i = rowIndex(command, suffixes);
  return i ? &rows_[*i] : nullptr;
}

bool CommandTable::bind(std::string_view header, Form form, Handler handler) {
  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].header == header) index = i;
  if (!index) {
    const ParseResult parsed = parseLine(header);
    if (!parsed.ok() || parsed.commands.size() != 1) return false;
    index = rowIndex(parsed.commands[0]);
  }
  if (!index) return false;
  std::optional<CommandForm>& slot = form == Form::Set ? rows_[*index].set : rows_[*index].query;
  if (!slot) return false;
  slot->handler = std::move(handler);
  return true;
}

bool CommandTable::protect(const std::string& name, std::function<bool(const Call&)> refuses) {
  for (const CommandRow& r : rows_)
    if (!name.empty() && r.protection == name) {
      protections_[name] = std::move(refuses);
      return true;
    }
  return false;
}

std::optional<ScpiError> CommandTable::resolve(const ParsedCommand& command, Resolved& out) const {
  out.row = find(command, &out.suffixes);
  if (!out.row) return ScpiError{code::kUndefinedHeader, pathText(command)};
  const std::optional<CommandForm>& form = command.query ? out.row->query : out.row->set;
  if (!form)
    return ScpiError{code::kUndefinedHeader,
                     pathText(command) + (command.query ? " has no query form" : " is a query only")};
  for (long s : out.suffixes)
    if (s < 1 || (out.row->suffixMax > 0 && s > out.row->suffixMax))
      return ScpiError{code::kHeaderSuffixOutOfRange, pathText(command)};
  out.form = &*form;
  Converted converted = convertArguments(form->parameters, command.parameters);
  if (converted.error.code != code::kNoError) return converted.error;
  out.arguments = std::move(converted.arguments);
  return std::nullopt;
}

std::vector<std::string> CommandTable::runLine(ClientState& client, std::string_view line) const {
  const ParseResult parsed = parseLine(line, lineCap);
  if (!parsed.ok()) {
    client.fail(parsed.error);
    return {};
  }
  std::vector<Resolved> resolved(parsed.commands.size());
  for (std::size_t i = 0; i < parsed.commands.size(); ++i)
    if (auto error = resolve(parsed.commands[i], resolved[i])) {
      client.fail(*error);
      return {};
    }
  std::vector<std::string> answers;
  for (std::size_t i = 0; i < parsed.commands.size(); ++i) {
    const ParsedCommand& command = parsed.commands[i];
    const Outcome outcome = run(client, command, resolved[i]);
    if (!outcome.ok()) client.fail(outcome.error);
    else if (command.query) answers.push_back(outcome.reply);
    if (client.closeRequested) break;
  }
  return answers;
}

Outcome CommandTable::run(ClientState& client, const ParsedCommand& command, const Resolved& r) const {
  const CommandRow& row = *r.row;
  if (!client.trusted() && !row.open)
    return Outcome::fail(code::kCommandProtected, "send the access token first (:SYSTem:PASSword)");
  Call call{client, command, r.arguments, r.suffixes};
  const bool write = row.write && !command.query;
  auto report = [&](const Outcome& o) {
    if (write && writeSink_) writeSink_({client.address(), canonical(command), o.error});
    return o;
  };
  if (write && !lock_.mayWrite(client.id())) {
    const auto holder = lock_.holder();
    return report(Outcome::fail(code::kExecution, "the write lock is held by " + (holder ? holder->name : "another")));
  }
  if (!command.query && !row.protection.empty()) {
    const auto p = protections_.find(row.protection);
    if (p != protections_.end() && p->second && p->second(call))
      return report(Outcome::fail(code::kCommandProtected, "refused by the setting " + row.protection));
  }
  if (!r.form->handler) return report(Outcome::fail(code::kHardwareMissing, "not bound to a device"));
  Outcome outcome;
  auto body = [&] {
    // A handler that throws (a link error, a request given up) ends its command, not the client.
    try {
      outcome = r.form->handler(call);
    } catch (const std::exception& e) {
      outcome = Outcome::fail(code::kHardware, e.what());
    } catch (...) {
      outcome = Outcome::fail(code::kHardware);
    }
  };
  if (row.device) executor_.run(body);
  else body();
  return report(outcome);
}

}  // namespace lorvex::remote
