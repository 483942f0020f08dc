// The CLI tab's logic without a window: the register menu, how the entries' texts
// become a request, how a result and the frame words read, and the Send press with
// the graph polling paused around it. The tab in the window is tested in
// tests/gui/test_window_cli.cpp.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ScriptedLink.h"
#include "link/Frame.h"
#include "link/Reply.h"
#include "session/RegisterCommand.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/PollingPause.h"

using namespace lorvex;
using namespace lorvex::session;
using lorvex::testing::ScriptedLink;

namespace lorvex::session {
// The four fields in a failure message.
void PrintTo(const CommandScreen& s, std::ostream* out) {
  *out << "{" << s.result << " | " << s.status << " | " << s.sent << " | " << s.received << "}";
}
}  // namespace lorvex::session

namespace {

// The size and the entries at both ends fix the extent of the table, the entries in the middle fix
// single positions, and the loop checks the rule that holds for the whole list.
TEST(RegisterList, EightyThreeNamedRegistersInRisingOrder) {
  ASSERT_EQ(kRegisterList.size(), 83u);
  EXPECT_STREQ(kRegisterList.front(), "0x00 NOP");
  EXPECT_STREQ(kRegisterList.back(), "0xFD Debug");
  // A few fixed places: an entry dropped or doubled shifts them.
  EXPECT_STREQ(kRegisterList[12], "0x0D IOCap");
  // The comparison is exact, so the lower-case hex digit is part of what is pinned here.
  EXPECT_STREQ(kRegisterList[14], "0x0f EA");
  EXPECT_STREQ(kRegisterList[16], "0x13 LstResp");
  EXPECT_STREQ(kRegisterList[39], "0x42 OOP");
  EXPECT_STREQ(kRegisterList[70], "0x90 SilkMode");
  // This name and the next differ only in the case of one letter, so only the register number
  // tells them apart once case is ignored.
  EXPECT_STREQ(kRegisterList[79], "0xE7 SilkSweepspeed");
  EXPECT_STREQ(kRegisterList[80], "0xF1 SilkSweepSpeed");

  // Starting at -1 lets register 0 pass the strict comparison; being strict, it also rules out a
  // register listed twice.
  int previous = -1;
  for (const char* entry : kRegisterList) {
    const std::optional<int> reg = registerOf(entry);
    // This has to stop the test, because the value is dereferenced on the next line.
    ASSERT_TRUE(reg) << entry;
    EXPECT_GT(*reg, previous) << entry;
    // The number must fill exactly the four characters that registerOf reads, with the name
    // starting at index 5.
    EXPECT_EQ(entry[4], ' ') << entry;
    previous = *reg;
  }
}

TEST(RegisterList, TheRegisterIsTheFirstFourCharacters) {
  const struct {
    const char* entry;
    std::optional<int> reg;
  } cases[] = {
      {"0x0f EA", 15},  // the one lower-case entry reads like the others
      {"0x0F EA", 15},
      {"0x27 WThermTh", 0x27},
      {"0xFD Debug", 0xFD},
      {"0X42", 0x42},
      {"0x4211 extra digits", 0x42},  // only the first four characters count
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"NOP", std::nullopt},
      {"0xZZ name", std::nullopt},
      {"42 OOP", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(registerOf(c.entry), c.reg) << c.entry;

  // The way back from number to name gives the name without its hex prefix, and no value for a
  // number that the list lacks.
  EXPECT_EQ(registerName(0x42), "OOP");
  EXPECT_EQ(registerName(0x0F), "EA");
  EXPECT_EQ(registerName(0x11), std::nullopt);
}

TEST(RegisterCommandEntries, DirectionIsReadOnlyWhenTheTextSaysRead) {
  // "read" is looked for anywhere and in any case, and everything else counts as a write. An empty
  // entry is therefore a write, and so is "Rea d", where the blank breaks the word.
  const std::pair<const char*, int> cases[] = {
      {"0 Read", 0}, {"1 Write", 1}, {"read", 0}, {"unREADable", 0}, {"", 1}, {"Rea d", 1},
  };
  for (const auto& [text, rw] : cases) EXPECT_EQ(directionOf(text), rw) << text;
}

TEST(RegisterCommandEntries, DataIsDecimalOrHexadecimalFromItsFirst0x) {
  const struct {
    const char* text;
    std::optional<int> data;
  } cases[] = {
      {"0x3001", 12289},
      {"12289", 12289},
      {"abc0x10", 16},  // whatever stands before "0x" is ignored
      {"0X1f", 31},
      {"0x1F ", 31},
      {" 8 ", 8},
      {"0", 0},
      {"65535", 65535},
      {"0xFFFF", 65535},
      {"-1", 65535},  // two's complement, as lorvexctl takes it
      {"-32768", 32768},
      {"+5", 5},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"12a", std::nullopt},
      {"70000", std::nullopt},
      {"65536", std::nullopt},
      {"-32769", std::nullopt},
      {"0x10000", std::nullopt},
      {"0x", std::nullopt},
      {"0x-1", std::nullopt},
      {"0x1G", std::nullopt},
      {"0x10 0x20", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dataOf(c.text), c.data) << '"' << c.text << '"';
  EXPECT_EQ(dataProblem("12a"), "Not a number from 0 to 65535");
}

// An empty field is a plain read of 0; a write needs its data typed.
TEST(RegisterCommandEntries, AnEmptyFieldReadsZeroButWritesNothing) {
  const struct {
    const char* text;
    int rw;
    std::optional<int> data;
  } cases[] = {
      {"", 0, 0},  {"  \t", 0, 0}, {"7", 0, 7}, {"12a", 0, std::nullopt}, {"", 1, std::nullopt}, {" ", 1, std::nullopt},
      {"7", 1, 7}, {"0", 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(dataFor(c.text, c.rw), c.data) << '"' << c.text << "\" rw " << c.rw;
  EXPECT_EQ(dataProblem(""), "No data to write: type 0 to 65535");
}

TEST(RegisterCommandRendering, ResultsAndFrameWords) {
  // No reply, the number 0 and an empty string must stay distinguishable on screen. The byte
  // string is given its length of 9 because the NUL inside would otherwise end it after "AB". A
  // backslash is doubled so that it can't be mistaken for the start of an escape.
  const std::pair<Reply, std::string> results[] = {
      {Reply::none(), "no reply (no laser connected)"},
      {Reply::number(0), "0"},
      {Reply::number(1350), "1350"},
      {Reply::number(65536), "65536"},
      {Reply::bytes("LXTR700"), "LXTR700"},
      {Reply::bytes(std::string("AB\0\n\x7f\xff\\ z", 9)), "AB\\x00\\x0a\\x7f\\xff\\\\ z"},
      {Reply::bytes(""), "(empty string)"},
      {Reply::text("1550.000;"), "1550.000;"},
  };
  for (const auto& [reply, text] : results) EXPECT_EQ(resultText(reply), text) << text;

  // In 0x81320008 the low four digits are the data, 8, and the two before them the register, 0x32.
  // Eight digits is a minimum width: the failed-read word lies just above the 32-bit range, so it
  // can't equal a real frame and needs a ninth.
  const std::pair<FrameWord, const char*> words[] = {
      {0, "0x00000000"},
      {frameWord(buildRequest(0x32, 8, true)), "0x81320008"},
      {0xAB, "0x000000ab"},
      {0xDEADBEEF, "0xdeadbeef"},
      {kFailedReadWord, "0x100000000"},  // nine digits
  };
  for (const auto& [word, text] : words) EXPECT_EQ(wordText(word), text);
}

// A press against a scripted laser, with the router's last words given by the test.
class SendCommandTest : public ::testing::Test {
 protected:
  ScriptedLink link{ScriptedLink::Unknown::ReadsZero};
  Parameters parameters;
  lorvex::PollingPause pause{parameters};
  std::pair<FrameWord, FrameWord> packets{0x12345678, 0x9ABCDEF0};
  RegisterCommand command{link, [this] { return packets; }, pause, std::chrono::milliseconds(0)};
  std::vector<bool> pausedDuring;

  void SetUp() override {
    // Samples the flag while a request is running, the only moment at which a pause that is undone
    // afterwards can be seen.
    link.duringRequest = [this] { pausedDuring.push_back(parameters.Get_Parameter(keys::DoNotTest).isTrue()); };
  }
};

TEST_F(SendCommandTest, SendsTheEntriesAndShowsTheOutcome) {
  link.set(0x42, 1350);
  const CommandScreen screen = command.SendCommand("0x42 OOP", "0x10", "0 Read");
  ASSERT_EQ(link.log.size(), 1u);
  // The texts have become numbers by now: "0x10" is 16 and "0 Read" is direction 0.
  EXPECT_EQ(std::tuple(link.log[0].reg, link.log[0].data, link.log[0].rw), std::tuple(0x42, 16, 0));
  EXPECT_EQ(screen, (CommandScreen{"1350", "0", "0x12345678", "0x9abcdef0"}));

  // The write is answered with an execution error, which has to reach the screen as status "1"
  // rather than as a failed request.
  link.onWrite = [](int, int) { return ScriptedLink::Answer{Reply::number(0), ITLA_EXERROR}; };
  packets = {frameWord(buildRequest(0x0F, 0xFFFF, true)), kFailedReadWord};
  const CommandScreen refused = command.SendCommand("0x0f EA", "-1", "1 Write");
  ASSERT_EQ(link.log.size(), 2u);
  EXPECT_EQ(std::tuple(link.log[1].reg, link.log[1].data, link.log[1].rw), std::tuple(0x0F, 0xFFFF, 1));
  EXPECT_EQ(refused.status, "1");
  EXPECT_EQ(refused.received, "0x100000000");
}

// The press holds the pause for its request and gives back only its own hold: a
// download or calibration holding it meanwhile keeps the polling paused.
TEST_F(SendCommandTest, DoNotTestIsHeldForTheRequestAndOnlyThePressesHoldGivenBack) {
  for (const bool otherHold : {false, true}) {
    lorvex::PollingPause::Hold other;
    if (otherHold) other = pause.hold();
    pausedDuring.clear();
    command.SendCommand("0x00 NOP", "0", "0 Read");
    EXPECT_EQ(pausedDuring, std::vector<bool>{true}) << otherHold;
    EXPECT_EQ(parameters.Get_Parameter(keys::DoNotTest), Value(otherHold)) << otherHold;
    EXPECT_EQ(pause.holds(), otherHold ? 1 : 0);
  }
}

TEST_F(SendCommandTest, AFailingRequestStillGivesItsHoldBack) {
  link.duringRequest = [] { throw std::runtime_error("port gone"); };
  const CommandScreen screen = command.SendCommand("0x00 NOP", "0", "0 Read");
  EXPECT_EQ(screen, (CommandScreen{"Request failed: port gone", "", "", ""}));
  EXPECT_EQ(parameters.Get_Parameter(keys::DoNotTest), Value(false));
  EXPECT_EQ(pause.holds(), 0);
}

TEST_F(SendCommandTest, AnEmptyFieldSendsAReadOfZero) {
  link.set(0x42, 1350);
  EXPECT_EQ(command.SendCommand("0x42 OOP", "", "0 Read").result, "1350");
  ASSERT_EQ(link.log.size(), 1u);
  EXPECT_EQ(std::tuple(link.log[0].reg, link.log[0].data, link.log[0].rw), std::tuple(0x42, 0, 0));
}

TEST_F(SendCommandTest, DataThatIsNoNumberSendsNothingAndLeavesDoNotTestAlone) {
  // Both starting values are needed: a flag left raised shows only when it began as false, a flag
  // left cleared only when it began as true.
  for (const bool held : {false, true}) {
    parameters.Add_Parameter(keys::DoNotTest, held);
    for (const char* data : {"", "12a", "70000"}) {
      const CommandScreen screen = command.SendCommand("0x32 ResEna", data, "1 Write");
      EXPECT_EQ(screen, (CommandScreen{dataProblem(data), "", "", ""})) << data;
    }
    EXPECT_EQ(parameters.Get_Parameter(keys::DoNotTest), Value(held));
  }
  // Checked once after all six presses, since the log keeps growing over the whole test.
  EXPECT_TRUE(link.log.empty());
}

// Without a link the router gives no value: the status and the words are the last
// request's, not this one's, so none is shown.
TEST_F(SendCommandTest, NoValueShowsNoStatusAndNoWords) {
  link.set(0x42, 1350);
  EXPECT_EQ(command.SendCommand("0x42 OOP", "0", "0 Read").status, "0");
  link.onRead = [](int, int) { return ScriptedLink::Answer{Reply::none(), lorvex::ITLA_CPERROR}; };
  EXPECT_EQ(command.SendCommand("0x42 OOP", "0", "0 Read"), (CommandScreen{kNoValueText, "", "", ""}));
}

}  // namespace
