// The Connection tab's texts and port order, computed without a window.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/ConnectionLogic.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

using namespace lorvex::session::connection;
using lorvex::Parameters;
using lorvex::PortInfo;
namespace keys = lorvex::keys;

// Calls the connection functions directly with literal port lists and hand-filled Parameters, then
// compares the returned values or the list changed in place. The port tests cover ordering,
// merging into a shown list, choosing which ports qualify and turning an entry into a name to
// open. The text tests set keys in a Parameters object and expect the exact string, line breaks
// included, so a changed wording or cut width fails here.
TEST(ConnectionPorts, MenuOrderPutsComPortsByNumberAndOtherNamesBehindWhatPrecededThem) {
  struct Case {
    std::vector<std::string> in, out;
  } cases[] = {
      {{"COM10", "COM2", "/dev/ttyUSB0"}, {"COM2", "COM10", "/dev/ttyUSB0"}},
      {{"/dev/ttyUSB0", "COM3"}, {"COM3", "/dev/ttyUSB0"}},
      // Another name takes 1000 above the largest key so far: behind COM1500, not COM3.
      {{"COM1500", "/dev/ttyS0", "COM3"}, {"COM3", "COM1500", "/dev/ttyS0"}},
      {{"/dev/ttyUSB1", "/dev/pts/3", "/dev/ttyACM0"}, {"/dev/ttyUSB1", "/dev/pts/3", "/dev/ttyACM0"}},
  };
  for (auto& c : cases) {
    // Sorts in place, which is why the loop takes its cases by non-const reference. In the first
    // case COM10 and COM2 get keys 10 and 2, and the path gets 1010, so it ends up last.
    sortPortOptions(c.in);
    EXPECT_EQ(c.in, c.out);
  }
}

TEST(ConnectionPorts, MergeDropsGoneAppendsNewAndTellsWhetherAnythingChanged) {
  // "Null" is not among the ports passed next, so the merge must remove it like a port that has
  // gone.
  std::vector<std::string> shown = {"Null"};
  EXPECT_TRUE(mergePortOptions(shown, {"COM10", "COM2"}));
  EXPECT_EQ(shown, (std::vector<std::string>{"COM2", "COM10"}));
  // The same two ports in another order than shown count as no change: membership decides, not
  // position.
  EXPECT_FALSE(mergePortOptions(shown, {"COM10", "COM2"}));
  // COM2 goes and COM4 comes, so the list keeps its length; comparing sizes alone would miss this
  // change.
  EXPECT_TRUE(mergePortOptions(shown, {"COM10", "COM4"}));
  EXPECT_EQ(shown, (std::vector<std::string>{"COM4", "COM10"}));
}

TEST(ConnectionPorts, QualifyingPortsKeepPathsAndAddNamedPortsOrSayThereAreNone) {
  const std::vector<PortInfo> listed = {{"/dev/ttyUSB0", "FT232R USB UART"}, {"/dev/ttyS0", "ttyS0 (16550A)"}};
  // Listed ports come first in listing order, then named ones. /dev/ttyUSB0 is both listed and
  // named but appears once.
  EXPECT_EQ(qualifyingPorts(listed, {"/dev/pts/4", "/dev/ttyUSB0"}, PortNaming::Posix),
            (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyS0", "/dev/pts/4"}));
  // With nothing listed or named the result is not empty: the message itself takes the place of an
  // entry.
  EXPECT_EQ(qualifyingPorts({}, {}), std::vector<std::string>{kNoPortsMessage});
}

TEST(ConnectionPorts, WindowsComNamesAreOnePortWhateverTheirCaseWhilePathsKeepTheirs) {
  struct Case {
    const char* what;
    PortNaming naming;
    std::vector<PortInfo> listed;
    std::vector<std::string> named;
    std::vector<std::string> shown;
  } cases[] = {
      // A configured com4 is the listed COM4, not a second port.
      {"configured in lower case", PortNaming::Windows, {{"COM4", "USB Serial Port"}}, {"com4"}, {"COM4"}},
      {"listed in lower case", PortNaming::Windows, {{"com3", "Communications Port"}}, {"Com3"}, {"COM3"}},
      // A named port the listing misses (a virtual one) is still a COM name.
      {"named only", PortNaming::Windows, {}, {"com7"}, {"COM7"}},
      // Only serial ports qualify, by their description.
      {"not serial", PortNaming::Windows, {{"COM1", "Bluetooth Link"}, {"COM5", "USB Serial Port"}}, {}, {"COM5"}},
      // Linux paths differ by case: two devices.
      {"paths",
       PortNaming::Posix,
       {{"/dev/ttyUSB0", "FT232R USB UART"}},
       {"/dev/ttyusb0"},
       {"/dev/ttyUSB0", "/dev/ttyusb0"}},
  };
  for (const auto& c : cases) EXPECT_EQ(qualifyingPorts(c.listed, c.named, c.naming), c.shown) << c.what;
}

// Only a bare number gets the COM prefix. Empty text is no number and stays empty rather than
// becoming "COM".
TEST(ConnectionPorts, AWholeNumberStandsForAComPort) {
  EXPECT_EQ(portToOpen("3"), "COM3");
  EXPECT_EQ(portToOpen("COM3"), "COM3");
  EXPECT_EQ(portToOpen("/dev/ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(portToOpen(""), "");
}

TEST(ConnectionTexts, TimerLineAtTheUnitBoundaries) {
  // Seconds run up to 299, minutes from 300 (300 / 60 = 5) and hours from 7200 (9000 / 3600 =
  // 2.5). Minutes are rounded, not cut: 7199 / 60 is about 119.98 and shows as 120.
  const std::pair<double, const char*> cases[] = {
      {0, "Connection active = 0 seconds"},    {299, "Connection active = 299 seconds"},
      {300, "Connection active = 5 minutes"},  {7199, "Connection active = 120 minutes"},
      {7200, "Connection active = 2.0 hours"}, {9000, "Connection active = 2.5 hours"},
  };
  for (const auto& [t, text] : cases) EXPECT_EQ(timerText(t), text) << t;
}

// The device type is tested first and regardless of case, so a generic device gets its text
// whatever the other two values are. For the others, a "current" result counts as the latest only
// if the check was made.
TEST(ConnectionTexts, FirmwareStatusForEachOutcomeOfTheCheck) {
  struct Case {
    const char* type;
    std::optional<bool> current;
    bool checked;
    const char* status;
  } cases[] = {
      {"Generic", true, true, "Not a Lorvex Device; Can not check firmware."},
      {"generic", true, false, "Not a Lorvex Device; Can not check firmware."},
      {"LXTR700", true, true, "Lorvex Device. Latest firmware detected."},
      {"LXTR700", true, false, "No internet connection. No info if FW is current."},
      {"LXTR700", std::nullopt, false, "Status: \nUnable to verify if firmware is up to date"},
  };
  for (const auto& c : cases) {
    Parameters p;
    p.Add_Parameter(keys::DeviceType, c.type);
    // Without a value the key is left out altogether, which must read differently from a stored
    // false, the sign of an older firmware.
    if (c.current) p.Add_Parameter(keys::FWVersionCurrent, *c.current);
    p.Add_Parameter(keys::FWchecked, c.checked);
    EXPECT_EQ(firmwareStatusText(p), c.status) << c.type;
  }
}

TEST(ConnectionTexts, AnOlderFirmwareIsShownInLinesOfSeventyWithoutTheNotesLineBreaks) {
  Parameters p;
  p.Add_Parameter(keys::DeviceType, "LXTR700");
  p.Add_Parameter(keys::FWVersionCurrent, false);
  p.Add_Parameter(keys::FWLatest, 10400);
  // The fixed part is 69 characters; notes make it 150 once their line break is gone.
  const std::string head = "Not the latest firmware version; Latest version: 10400; Documented changes: ";
  // The count of b's is derived from head, so the total stays 150 if the wording changes. The
  // subtraction is unsigned: head must not exceed 110 characters or it wraps round.
  const std::string notes = std::string(40, 'a') + "\n" + std::string(150 - head.size() - 40, 'b');
  p.Add_Parameter(keys::FWChanges, notes);
  // The line break is removed without a space in its place, so the a's and b's meet.
  const std::string flat = head + std::string(40, 'a') + std::string(150 - head.size() - 40, 'b');
  ASSERT_EQ(flat.size(), 150u);
  // The 150 characters split into 70, 70 and 10. The "Status: " line stands before them and does
  // not count towards the first 70.
  EXPECT_EQ(firmwareStatusText(p),
            "Status: \n" + flat.substr(0, 70) + "\n" + flat.substr(70, 70) + "\n" + flat.substr(140));

  // A text of exactly 140 characters ends with an empty last line.
  EXPECT_EQ(cutIntoPieces(std::string(140, 'x'), 70),
            (std::vector<std::string>{std::string(70, 'x'), std::string(70, 'x'), ""}));
  // Characters, not bytes: a degree sign is not split.
  EXPECT_EQ(cutIntoPieces("\u00b0\u00b0\u00b0", 2), (std::vector<std::string>{"\u00b0\u00b0", "\u00b0"}));
}

TEST(ConnectionTexts, ConsoleVersionLine) {
  Parameters p;
  p.Add_Parameter(keys::GUIVersionCurrent, true);
  p.Add_Parameter(keys::GUIchecked, true);
  EXPECT_EQ(consoleVersionText(p, "https://example.test/s"), "GUI version: Running the latest GUI version");
  // Adding a key again replaces its value. GUIVersionCurrent is still true here, yet without a
  // completed check it is not reported as the latest.
  p.Add_Parameter(keys::GUIchecked, false);
  EXPECT_EQ(consoleVersionText(p, "https://example.test/s"), "GUI version: Not able to check");

  // GUIchecked is still false from the step above, and the newer version is reported all the same:
  // a false GUIVersionCurrent outweighs the missing check.
  p.Add_Parameter(keys::GUIVersionCurrent, false);
  p.Add_Parameter(keys::GUICurrent, "2026.09.02");
  // The latest version is a list of integers and shows in brackets without leading zeros, unlike
  // the current one, which is text and shows as stored.
  p.Add_Parameter(keys::GUILatest, lorvex::IntList{2026, 10, 1});
  // These notes are cut at 80 characters, not the firmware text's 70, so 100 give lines of 80 and
  // 20.
  p.Add_Parameter(keys::GUIChanges, std::string(100, 'n'));
  EXPECT_EQ(consoleVersionText(p, "https://example.test/s"),
            "GUI version: Newer version found\nDownload latest version at https://example.test/s\n\n"
            "Current version: 2026.09.02\nLatest version:  [2026, 10, 1]\n" +
                std::string(80, 'n') + "\n" + std::string(20, 'n'));
}
