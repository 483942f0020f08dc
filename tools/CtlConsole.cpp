#include "CtlConsole.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "CtlSupport.h"
#include "link/ITLAConstants.h"
#include "remote/ConsoleClient.h"
#include "remote/RemoteSettings.h"
#include "remote/ScpiError.h"
#include "state/Configuration.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

namespace lorvex::ctl {

namespace {

// The token from the environment, else from the console's Configuration.txt here.
std::string accessToken() {
  Parameters p;
  std::ifstream in("Configuration.txt");
  std::string line;
  while (std::getline(in, line))
    if (auto pair = Configuration::parseLine(line); pair && pair->first == remote::settings::REMOTETOKEN)
      p.Add_Parameter(pair->first, pair->second);
  return remote::settings::accessToken(p);
}

// An error entry: -240,"Hardware error;..." (also 0,"No error").
struct Entry {
  int code = 0;
  std::string text;
};
std::optional<Entry> errorEntry(const std::string& line) {
  const auto comma = line.find(',');
  if (comma == std::string::npos || comma + 1 >= line.size() || line[comma + 1] != '"') return std::nullopt;
  try {
    return Entry{std::stoi(line.substr(0, comma)), line.substr(comma + 1)};
  } catch (...) {
    return std::nullopt;
  }
}

int exitFor(int code) {
  switch (code) {
    case remote::code::kHardware:
      return kExitNoAnswer;
    case remote::code::kHardwareMissing:
      return kExitPort;
    default:
      return kExitDeviceStatus;
  }
}

void through(const std::string& port, const remote::ConsoleClient& console) {
  std::printf("through: the console that holds %s (remote control on %s)\n", port.c_str(), console.address().c_str());
}

int failed(const std::string& port, const remote::ConsoleClient& console, const Entry& e) {
  through(port, console);
  std::fprintf(stderr, "lorvexctl: the console on %s answered %d,%s\n", console.address().c_str(), e.code,
               e.text.c_str());
  return exitFor(e.code);
}

int noAnswer(const std::string& port, const remote::ConsoleClient& console) {
  through(port, console);
  std::fprintf(stderr, "lorvexctl: the console on %s did not answer\n", console.address().c_str());
  return kExitNoAnswer;
}

// The console that serves `port`; none when none does (and then the caller opens it).
std::unique_ptr<remote::ConsoleClient> consoleFor(const std::string& port) {
  std::string why;
  auto console = remote::ConsoleClient::forPort(port, accessToken(), &why);
  if (!console && !why.empty()) std::fprintf(stderr, "lorvexctl: %s; opening %s itself\n", why.c_str(), port.c_str());
  return console;
}

// The fields of a *IDN? answer: maker, model, serial, release.
std::vector<std::string> idnFields(const std::string& answer) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  for (;;) {
    const auto comma = answer.find(',', from);
    fields.push_back(answer.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) return fields;
    from = comma + 1;
  }
}

}  // namespace

std::optional<int> laserThroughConsole(const std::string& port, bool on) {
  auto console = consoleFor(port);
  if (!console) return std::nullopt;
  const auto start = std::chrono::steady_clock::now();
  const auto answer = console->ask(std::string(":OUTPut ") + (on ? "ON" : "OFF") + ";:SYSTem:ERRor?");
  const auto entry = answer ? errorEntry(*answer) : std::nullopt;
  if (!entry) return noAnswer(port, *console);
  if (entry->code != 0) {
    const int code = failed(port, *console, *entry);
    // The console's own wait ran out: the same exit as a direct switch's.
    return entry->text.find("pending flags were still set") != std::string::npos ? kExitTimedOut : code;
  }
  if (on)
    std::printf("laser on after %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  else std::printf("laser off\n");
  through(port, *console);
  return kExitOk;
}

std::optional<int> identifyThroughConsole(const std::string& port) {
  auto console = consoleFor(port);
  if (!console) return std::nullopt;
  // A query that fails answers nothing, so the error entry follows it on the same line.
  const auto first = console->ask("*IDN?;:SYSTem:ERRor?");
  if (!first) return noAnswer(port, *console);
  if (const auto entry = errorEntry(*first)) return failed(port, *console, *entry);
  const auto fields = idnFields(*first);
  (void)console->next();  // the line's error entry: 0,"No error"
  if (fields.size() != 4) return noAnswer(port, *console);
  const char* names[] = {keys::Manufacturer, keys::Model, keys::Serial, keys::Release};
  for (std::size_t i = 0; i < 4; ++i) std::printf("%s = %s\n", names[i], fields[i].c_str());
  through(port, *console);
  return kExitOk;
}

std::optional<int> registerThroughConsole(const std::string& port, bool write, int reg, int data) {
  auto console = consoleFor(port);
  if (!console) return std::nullopt;
  const std::string r = std::to_string(reg);
  if (write) {
    // The error entry is the write's one answer: 0,"No error" when it went through.
    const auto answer = console->ask(":ITLA:REGister " + r + "," + std::to_string(data) + ";:SYSTem:ERRor?");
    const auto entry = answer ? errorEntry(*answer) : std::nullopt;
    if (!entry) return noAnswer(port, *console);
    if (entry->code != 0) {
      // The device's own refusal reads as a direct write's does.
      if (entry->text.find("(status XE)") != std::string::npos) {
        std::printf("status: %d %s\n", ITLA_EXERROR, statusName(ITLA_EXERROR));
        through(port, *console);
        return kExitDeviceStatus;
      }
      return failed(port, *console, *entry);
    }
    std::printf("value: %d (0x%04X)\n", data, static_cast<unsigned>(data));
    std::printf("status: %d %s\n", ITLA_NOERROR, statusName(ITLA_NOERROR));
    through(port, *console);
    return kExitOk;
  }
  // A query that fails answers nothing, so the error entry follows it on the same line.
  const auto first = console->ask(":ITLA:REGister? " + r + ";:SYSTem:ERRor?");
  if (!first) return noAnswer(port, *console);
  if (const auto entry = errorEntry(*first)) return failed(port, *console, *entry);
  long value = 0;
  int status = 0;
  if (std::sscanf(first->c_str(), "%ld,%d", &value, &status) != 2) return noAnswer(port, *console);
  (void)console->next();  // the line's error entry: 0,"No error"
  if (status == ITLA_AEERROR) {
    const auto text = console->ask(":ITLA:AEA? " + r + ";:SYSTem:ERRor?");
    if (!text) return noAnswer(port, *console);
    if (const auto entry = errorEntry(*text)) return failed(port, *console, *entry);
    std::printf("value: %s (AEA string, %ld bytes)\n", text->c_str(), value);
    std::printf("status: %d %s\n", ITLA_NOERROR, statusName(ITLA_NOERROR));
  } else {
    std::printf("value: %ld (0x%04lX)\n", value, value);
    std::printf("status: %d %s\n", status, statusName(status));
  }
  through(port, *console);
  return status == ITLA_NOERROR || status == ITLA_AEERROR ? kExitOk : kExitDeviceStatus;
}

}  // namespace lorvex::ctl
