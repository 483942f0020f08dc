#include "state/Configuration.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "state/ParameterKeys.h"
#include "state/Parameters.h"

namespace lorvex {

namespace {
constexpr const char* kPrefix = keys::USER_;
struct Default {
  const char* name;
  const char* value;
};
constexpr Default kDefaults[] = {{keys::PORT, "COM1"}, {keys::FIXEDFONT, "FALSE"}, {keys::DETAILLOG, "FALSE"}};
}  // namespace

Configuration::Configuration(Parameters& parameters, std::filesystem::path file, ConsoleSink console)
    : parameters_(parameters), file_(std::move(file)), console_(std::move(console)) {}

void Configuration::tell(const std::string& message) {
  if (console_) console_(message);
}

std::optional<std::pair<std::string, std::string>> Configuration::parseLine(const std::string& line) {
  std::string compact;
  for (char c : line)
    if (c != ' ') compact += c;
  // Leading and trailing white space of other kinds (tabs, a CR from Windows) goes too.
  const auto first = compact.find_first_not_of(" \t\r\n");
  const auto last = compact.find_last_not_of(" \t\r\n");
  compact = first == std::string::npos ? std::string() : compact.substr(first, last - first + 1);
  const auto eq = compact.find('=');
  if (eq == std::string::npos) return std::nullopt;
  const auto second = compact.find('=', eq + 1);
  std::string value = compact.substr(eq + 1, second == std::string::npos ? std::string::npos : second - eq - 1);
  // White space before a second "=" would be lost once the line is saved ("name=value ")
  // and read again: it goes now, so a setting reads the same in every run.
  value.erase(value.find_last_not_of(" \t\r\n") + 1);
  return std::make_pair(compact.substr(0, eq), value);
}

bool Configuration::plainText(const std::string& text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

void Configuration::start() {
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) {
    add_config(keys::PORT, "COM1");
    add_config(keys::FIXEDFONT, "FALSE");
    save_config();
  }
  if (std::filesystem::exists(file_, ec)) {
    load_config();
  } else {
    // A first start in a folder we cannot write has no file to read back: mirror
    // what reading it would have given.
    for (const auto& item : items_)
      if (item.setting) parameters_.Add_Parameter(item.name.substr(std::strlen(kPrefix)), item.value);
  }
  bool filled = false;
  for (const auto& d : kDefaults) {
    if (!get_config(d.name)) {
      add_config(d.name, d.value);
      parameters_.Add_Parameter(d.name, d.value);
      filled = true;
    }
  }
  if (filled) save_config();
}

void Configuration::load_config() {
  std::ifstream in(file_, std::ios::binary);
  if (!in) {
    readable_ = false;
    tell("Could not read " + file_.string() + ": " + std::strerror(errno) + "; starting with default settings");
    return;
  }
  readable_ = true;
  std::string line;
  bool toldLines = false;
  bool toldControl = false;
  while (std::getline(in, line)) {
    const auto pair = parseLine(line);
    // A control character inside a setting (a tab, a lone CR): kept as the line it is,
    // but not a setting, so that no save turns it into other lines.
    const bool control = pair && (!plainText(pair->first) || !plainText(pair->second));
    if (!pair || control) {
      // Kept as it is and written back, so a comment or a typo is never lost. Every CR
      // at its end goes, not just a Windows line end's: one left would go at the next
      // load, and the file would change with each save.
      while (!line.empty() && line.back() == '\r') line.pop_back();
      items_.push_back({false, {}, line});
      if (control && !toldControl) {
        toldControl = true;
        tell("Configuration.txt: lines with a control character in a setting are kept as they are but not used");
      } else if (!control && !toldLines && line.find_first_not_of(" \t") != std::string::npos) {
        toldLines = true;
        tell("Configuration.txt: lines without \"=\" are not settings; they are kept as they are");
      }
      continue;
    }
    add_config(pair->first, pair->second);
    parameters_.Add_Parameter(pair->first, pair->second);
  }
}

bool Configuration::add_config(const std::string& name, const std::string& value) {
  if (!plainText(name) || !plainText(value)) {
    // The value itself is not repeated: it may be a password, and it is not one line.
    tell(plainText(name) ? "Configuration.txt: the value for " + name +
                               " holds a line break or other control character; it is not stored"
                         : std::string("Configuration.txt: a setting name holds a line break or other control "
                                       "character; it is not stored"));
    return false;
  }
  const std::string key = kPrefix + name;
  parameters_.Add_Parameter(key, value);
  for (auto& item : items_) {
    if (item.setting && item.name == key) {
      item.value = value;
      return true;
    }
  }
  items_.push_back({true, key, value});
  return true;
}

std::optional<std::string> Configuration::get_config(const std::string& name) const {
  const std::string key = kPrefix + name;
  for (const auto& item : items_)
    if (item.setting && item.name == key) return item.value;
  return std::nullopt;
}

std::string Configuration::setting(const std::string& name, const std::string& fallback) const {
  const auto v = get_config(name);
  return v && !v->empty() ? *v : fallback;
}

bool Configuration::save_config() {
  if (!readable_) {
    // A file we could not read is not ours to replace: its settings would be lost.
    return false;
  }
  std::string text;
  bool secret = false;
  for (const auto& item : items_) {
    if (item.setting) {
      const std::string name = item.name.substr(std::strlen(kPrefix));
      secret = secret || name == keys::COBRITEPASSWORD;
      text += name + "=" + item.value + " \n";
    } else {
      text += item.value + "\n";
    }
  }
  auto tmp = file_;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      if (!toldWrite_) {
        toldWrite_ = true;
        tell("Could not write " + file_.string() + ": " + std::strerror(errno) +
             "; settings are kept for this run only");
      }
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  if (secret) {
    // The chassis password is in there: keep the file to its owner.
    std::filesystem::permissions(tmp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
  }
  std::filesystem::rename(tmp, file_, ec);
  if (ec) {
    if (!toldWrite_) {
      toldWrite_ = true;
      tell("Could not write " + file_.string() + ": " + ec.message() + "; settings are kept for this run only");
    }
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

}  // namespace lorvex
