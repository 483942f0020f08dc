// Fuzzes Configuration.txt: the input is the file. Each line splits into a name and
// a value without blanks or "=", exactly when it holds a "="; a setting written back
// the way the file is saved reads as itself; the settings read are what the list
// answers; and a file the console saved, loaded and saved again, is the same file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "state/Configuration.h"
#include "state/Parameters.h"

#include "FuzzSupport.h"

namespace {

using lorvex::Configuration;
using lorvex::fuzzing::require;

void writeFile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Loads `text` as the file and saves it; what the save wrote.
std::string loadAndSave(const std::string& text, std::map<std::string, std::string>* settings) {
  const auto file = lorvex::fuzzing::scratchFolder() / "Configuration.txt";
  writeFile(file, text);
  lorvex::Parameters p;
  Configuration c(p, file, nullptr);
  c.load_config();
  if (settings)
    for (const auto& [name, value] : *settings) require(c.get_config(name) == value, "the list holds the last value");
  require(c.save_config(), "a readable file is saved");
  return readFile(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // Line by line as the file is read.
  std::map<std::string, std::string> settings;  // the last value of each exact name
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const auto pair = Configuration::parseLine(line);
    require(pair.has_value() == (line.find('=') != std::string::npos), "a setting exactly when there is a \"=\"");
    if (!pair) continue;
    const auto& [name, value] = *pair;
    require(name.find_first_of(" =") == std::string::npos, "a name without blanks or \"=\"");
    require(value.find_first_of(" =") == std::string::npos, "a value without blanks or \"=\"");
    const auto again = Configuration::parseLine(name + "=" + value + " ");
    require(again && *again == *pair, "a setting as it is saved reads as itself");
    // A line with a control character in its setting is kept in the file but not used.
    if (Configuration::plainText(name) && Configuration::plainText(value)) settings[name] = value;
  }

  const std::string saved = loadAndSave(text, &settings);
  require(loadAndSave(saved, nullptr) == saved, "a saved file loads and saves as itself");
  return 0;
}
