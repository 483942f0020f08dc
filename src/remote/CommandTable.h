#pragma once
// The command tree as a table of rows: the header as SCPI documents write it, its set
// and query forms with their parameters, whether the set form is a write, and the
// handlers. The table runs a client's line: every command on it is first understood
// (a -1xx error drops the whole line), then they run in order (a -2xx error of one
// does not stop the next). A query that fails gives no answer line, only its error.
//
// Rows, bindings, protections and the write sink are all set before any client comes;
// the table is then read from the clients' threads at once, so handlers and sinks must
// be safe to call that way.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/Arguments.h"
#include "remote/ClientState.h"
#include "remote/DeviceExecutor.h"
#include "remote/HeaderPattern.h"
#include "remote/ScpiError.h"
#include "remote/ScpiParser.h"
#include "remote/WriteLock.h"

namespace lorvex::remote {

enum class Form { Set, Query };

// What a handler gets: the client, the command as parsed, its parameters converted
// by the form's shapes (one per shape) and the numeric suffixes of the header.
struct Call {
  ClientState& client;
  const ParsedCommand& command;
  std::vector<Argument> arguments;
  std::vector<long> suffixes;
};

struct Outcome {
  ScpiError error;    // code 0: done
  std::string reply;  // a query's answer, without the line end

  static Outcome answer(std::string reply) { return {{}, std::move(reply)}; }
  static Outcome done() { return {}; }
  static Outcome fail(int code, std::string detail = {}) { return {{code, std::move(detail)}, {}}; }
  bool ok() const { return error.code == code::kNoError; }
};

using Handler = std::function<Outcome(Call&)>;

struct CommandForm {
  std::vector<ParamShape> parameters;
  Handler handler;  // empty: -241, nothing bound yet
};

struct CommandRow {
  std::string header;  // "[:SOURce]:FREQuency[:CW]", "*IDN"
  std::optional<CommandForm> set = std::nullopt;
  std::optional<CommandForm> query = std::nullopt;
  // The set form changes the device or its state: it needs the write lock (when anyone
  // holds it) and goes to the write report.
  bool write = false;
  // The handlers run through the device executor.
  bool device = false;
  // Open to a client from another host before it has sent the access token.
  bool open = false;
  // The name of a setting that may refuse the set form (see CommandTable::protect).
  std::string protection = {};
  // The largest numeric suffix a '#' node takes; 0 leaves the range to the handler.
  long suffixMax = 0;
};

// A write as the console output reports it: who, what (the command in its canonical
// form), and how it ended (code 0: done).
struct WriteReport {
  std::string client;
  std::string command;
  ScpiError outcome;
};

class CommandTable {
 public:
  CommandTable(WriteLock& lock, DeviceExecutor& executor) : lock_(lock), executor_(executor) {}
  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;

  // Throws std::invalid_argument for a header that breaks HeaderPattern's rules, one
  // with neither form, an optional parameter before a required one, or a header that
  // another row also claims.
  void add(CommandRow row);

  // Puts in the handler of one form of the row that takes `header` (any of its forms,
  // such as ":SOUR:FREQ", or the row's own text). False, and nothing changed, when no
  // row takes it or the row has no such form.
  bool bind(std::string_view header, Form form, Handler handler);

  // Lets the setting `name` refuse set forms: `refuses` says, per call, whether it does
  // (-203). False when no row names `name`, so a misspelt setting cannot go unnoticed.
  bool protect(const std::string& name, std::function<bool(const Call&)> refuses);

  // Where every write a client tries goes, refused ones too.
  void onWrite(std::function<void(const WriteReport&)> sink) { writeSink_ = std::move(sink); }

  // Runs one line of `client`'s; the answer lines in order, without line ends.
  std::vector<std::string> runLine(ClientState& client, std::string_view line) const;

  // The client has gone: the write lock it held is free again.
  void clientLeft(const ClientState& client) const { lock_.release(client.id()); }

  const std::vector<CommandRow>& rows() const { return rows_; }
  // The row that takes `command`, with the suffixes its header carries; none for -113.
  const CommandRow* find(const ParsedCommand& command, std::vector<long>* suffixes = nullptr) const;

  std::size_t lineCap = kLineCap;

 private:
  struct Resolved {
    const CommandRow* row;
    const CommandForm* form;
    std::vector<Argument> arguments;
    std::vector<long> suffixes;
  };
  std::optional<std::size_t> rowIndex(const ParsedCommand& command, std::vector<long>* suffixes = nullptr) const;
  std::optional<ScpiError> resolve(const ParsedCommand& command, Resolved& out) const;
  Outcome run(ClientState& client, const ParsedCommand& command, const Resolved& resolved) const;

  WriteLock& lock_;
  DeviceExecutor& executor_;
  std::vector<CommandRow> rows_;
  std::vector<HeaderPattern> patterns_;  // one per row
  std::map<std::string, std::function<bool(const Call&)>> protections_;
  std::function<void(const WriteReport&)> writeSink_;
};

}  // namespace lorvex::remote
