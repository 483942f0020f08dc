#pragma once
// Configuration.txt: the user's settings between runs, mirrored into the parameter store.
// Lines that are not settings are kept and written back; every save replaces the
// file in one step. A name or value with a line break or another control character
// is never entered: written out it would become settings of its own.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lorvex {

class Parameters;

class Configuration {
 public:
  using ConsoleSink = std::function<void(const std::string&)>;

  Configuration(Parameters& parameters, std::filesystem::path file, ConsoleSink console);

  // The start-up sequence: create the file with defaults if missing, load it,
  // fill in missing defaults, save when anything was filled in.
  void start();

  void load_config();
  // False, with nothing entered and the console told, for a name or value that is not plainText.
  bool add_config(const std::string& name, const std::string& value);
  std::optional<std::string> get_config(const std::string& name) const;
  bool save_config();

  // A setting read from the file, or `fallback` when it has none (settings such as
  // the update server's address that a first start does not write).
  std::string setting(const std::string& name, const std::string& fallback) const;

  const std::filesystem::path& file() const { return file_; }

  // Splits one line into name and value: blanks removed, the value runs from the
  // first "=" to a second one or the end, without white space at its end. No value
  // for a line without "=".
  static std::optional<std::pair<std::string, std::string>> parseLine(const std::string& line);
  // No line break or other control character (bytes below 0x20, and 0x7F): the text
  // stays one line of the file.
  static bool plainText(const std::string& text);

 private:
  struct Item {
    bool setting = true;
    std::string name;   // with the USER_ prefix
    std::string value;  // or the whole line when not a setting
  };
  void tell(const std::string& message);

  Parameters& parameters_;
  std::filesystem::path file_;
  ConsoleSink console_;
  std::vector<Item> items_;
  bool readable_ = true;
  bool toldWrite_ = false;
};

}  // namespace lorvex
