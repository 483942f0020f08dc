#include "session/ConnectionLogic.h"

#include <algorithm>
#include <cctype>

#include "link/ITLAComms.h"
#include "link/NumberText.h"
#include "state/Configuration.h"
#include "state/ParameterKeys.h"
#include "state/ParameterLinkContext.h"
#include "state/Parameters.h"

namespace lorvex::session::connection {

namespace {

using numtext::upper;

// Compares exactly, case included, so names must have gone through portName before they are looked
// up here.
bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Empty input is refused because all_of holds for an empty range, and portToOpen would otherwise
// build a COM name from nothing.
bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The number after "COM", read as far as its digits go (at most 15); none when no
// digit follows.
std::optional<long long> comNumber(const std::string& name) {
  if (name.rfind("COM", 0) != 0) return std::nullopt;
  // Fifteen digits always fit a long long, with room left for the steps of 1000 that
  // sortPortOptions adds. COM12abc stops at the a and gives 12.
  std::size_t end = 3;
  while (end < name.size() && end < 3 + 15 && std::isdigit(static_cast<unsigned char>(name[end]))) ++end;
  if (end == 3) return std::nullopt;
  return numtext::parseWholeNumber(std::string_view(name).substr(3, end - 3));
}

}  // namespace

PortNaming hostPortNaming() {
#ifdef _WIN32
  return PortNaming::Windows;
#else
  return PortNaming::Posix;
#endif
}

std::string portName(const std::string& name, PortNaming naming) {
  return naming == PortNaming::Windows ? upper(name) : name;
}

std::vector<std::string> qualifyingPorts(const std::vector<PortInfo>& listed, const std::vector<std::string>& extra,
                                         PortNaming naming) {
  std::vector<std::string> ports;
  for (const PortInfo& info : listed) {
    if (naming == PortNaming::Windows) {
      const std::string description = upper(info.description);
      if (description.find("SERIAL") == std::string::npos &&
          description.find("COMMUNICATIONS PORT") == std::string::npos)
        continue;
    }
    const std::string name = portName(info.device, naming);
    if (!contains(ports, name)) ports.push_back(name);
  }
  // Names given by hand skip the description test. They are normalised before the lookup, so on
  // Windows com4 adds nothing when COM4 is already listed.
  for (const std::string& named : extra) {
    const std::string name = portName(named, naming);
    if (!name.empty() && !contains(ports, name)) ports.push_back(name);
  }
  // The placeholder is an ordinary entry: mergePortOptions drops it as soon as a fresh list comes
  // without it.
  if (ports.empty()) ports.emplace_back(kNoPortsMessage);
  return ports;
}

void sortPortOptions(std::vector<std::string>& options) {
  // Keys are given walking the list in its order; a name of another form takes
  // 1000 more than the largest key so far, so it stays behind what preceded it.
  std::vector<std::pair<long long, std::size_t>> keys;
  long long largest = 0;
  bool any = false;
  for (std::size_t i = 0; i < options.size(); ++i) {
    long long key;
    if (auto n = comNumber(options[i])) {
      key = *n;
    } else {
      key = any ? largest + 1000 : 1000;
    }
    largest = any ? std::max(largest, key) : key;
    any = true;
    keys.emplace_back(key, i);
  }
  // COM5, /dev/x, COM3 get the keys 5, 1005 and 3 and come out as COM3, COM5, /dev/x. Stability
  // matters for equal keys: a COM1005 listed after /dev/x would stay after it.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> sorted;
  sorted.reserve(options.size());
  for (const auto& [key, index] : keys) sorted.push_back(options[index]);
  options = std::move(sorted);
}

bool mergePortOptions(std::vector<std::string>& shown, const std::vector<std::string>& fresh) {
  std::vector<std::string> kept;
  for (const std::string& name : shown)
    if (contains(fresh, name)) kept.push_back(name);
  // kept holds only entries taken from shown, so a smaller size means that something was dropped.
  bool changed = kept.size() != shown.size();
  for (const std::string& name : fresh) {
    if (!contains(kept, name)) {
      kept.push_back(name);
      changed = true;
    }
  }
  if (!changed) return false;
  sortPortOptions(kept);
  shown = std::move(kept);
  return true;
}

// The COM form is used whatever the host's port naming: 4 becomes COM4. Other names pass through
// untouched, as do digit strings longer than 15.
std::string portToOpen(const std::string& selected) {
  if (!allDigits(selected) || selected.size() > 15) return selected;
  return "COM" + std::to_string(numtext::parseWholeNumber(selected).value_or(0));
}

bool portNameAllowed(const std::string& name) { return Configuration::plainText(name); }

std::string noDeviceText(const std::string& port) {
  const auto& rates = ITLAComms::kProbeRates;
  return "No device answered on " + port + " at any rate from " + std::to_string(rates.front()) + " to " +
         std::to_string(rates.back()) + " baud; check the cable, the power and the port.";
}

std::string loginRefusedText() {
  return std::string("The CoBrite chassis refused the login: check the password (") + kCoBritePasswordVariable +
         " if set, else the line COBRITEPASSWORD=<password> in Configuration.txt).";
}

std::string portGoneText(const std::string& port) {
  return "The port " + port + " went away: check the cable or the USB adapter, then connect again.";
}

std::string chassisPortText(const std::string& port, bool dx, int slot) {
  return port + " via a CoBrite " + (dx ? "DX" : "IDP") + " chassis, slot " + std::to_string(slot);
}

std::string wrapAtBlanks(const std::string& text, std::size_t width) {
  std::string out;
  std::size_t lineLength = 0;
  std::size_t at = 0;
  while (at <= text.size()) {
    // A word runs to the next blank or line break; a line break in the text stays one.
    const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
    const std::size_t word = end - at;
    if (lineLength > 0 && lineLength + 1 + word > width) {
      out += '\n';
      lineLength = 0;
    } else if (lineLength > 0) {
      out += ' ';
      ++lineLength;
    }
    out.append(text, at, word);
    lineLength += word;
    if (end < text.size() && text[end] == '\n') {
      out += '\n';
      lineLength = 0;
    }
    at = end + 1;
  }
  return out;
}

// The limits belong to the larger unit: 299 still reads as seconds, 300 as 5 minutes, and 7200 as
// 2.0 hours.
std::string timerText(double t) {
  if (t < 300) return "Connection active = " + numtext::formatFixed(t, 0) + " seconds";
  if (t < 7200) return "Connection active = " + numtext::formatFixed(t / 60, 0) + " minutes";
  return "Connection active = " + numtext::formatFixed(t / 3600, 1) + " hours";
}

// Width counts characters, not bytes; the lead byte tells how many bytes belong together. The last
// piece is added unconditionally, so empty text gives one empty piece, and 160 characters at width
// 80 give two full pieces and an empty one.
std::vector<std::string> cutIntoPieces(const std::string& text, std::size_t width) {
  std::vector<std::string> pieces;
  std::string piece;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xF0) len = 4;
    else if (lead >= 0xE0) len = 3;
    else if (lead >= 0xC0) len = 2;
    // A sequence cut off at the end of the text takes just the bytes that are left.
    len = std::min(len, text.size() - i);
    piece.append(text, i, len);
    i += len;
    if (++chars == width) {
      pieces.push_back(std::move(piece));
      piece.clear();
      chars = 0;
    }
  }
  pieces.push_back(std::move(piece));
  return pieces;
}

// GUIVersionCurrent being true does not prove a successful check; GUIchecked tells the two cases
// apart.
std::string consoleVersionText(const Parameters& p, const std::string& supportPage) {
  if (p.Get_Parameter(keys::GUIVersionCurrent).isTrue()) {
    return p.Get_Parameter(keys::GUIchecked).isTrue() ? "GUI version: Running the latest GUI version"
                                                      : "GUI version: Not able to check";
  }
  std::string text = "GUI version: Newer version found\n";
  text += "Download latest version at " + supportPage + "\n";
  text += "\n";
  text += "Current version: " + p.Get_Parameter(keys::GUICurrent).toString() + "\n";
  text += "Latest version:  " + p.Get_Parameter(keys::GUILatest).toString();
  for (const std::string& piece : cutIntoPieces(p.Get_Parameter(keys::GUIChanges).toString(), 80)) text += "\n" + piece;
  return text;
}

// FWVersionCurrent has three states: true, a value that is not true (an update exists), and no
// value (nothing could be verified). The last two share the wrapping below.
std::string firmwareStatusText(const Parameters& p) {
  const Value current = p.Get_Parameter(keys::FWVersionCurrent);
  if (current.isTrue()) {
    if (upper(p.Get_Parameter(keys::DeviceType).toString()) == "GENERIC")
      return "Not a Lorvex Device; Can not check firmware.";
    if (p.Get_Parameter(keys::FWchecked).isTrue()) return "Lorvex Device. Latest firmware detected.";
    return "No internet connection. No info if FW is current.";
  }
  std::string text =
      current.has_value()
          ? "Not the latest firmware version; Latest version: " + p.Get_Parameter(keys::FWLatest).toString() +
                "; Documented changes: " + p.Get_Parameter(keys::FWChanges).toString()
          : std::string("Unable to verify if firmware is up to date");
  // Line breaks go before the cut, so that the only breaks in the status are those placed every 70
  // characters.
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }), text.end());
  std::string status = "Status: ";
  for (const std::string& piece : cutIntoPieces(text, 70)) status += "\n" + piece;
  return status;
}

}  // namespace lorvex::session::connection
