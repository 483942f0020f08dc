// The command table over a fake laser: the common commands and the error queue, the
// parameters of the instrument rows with their units, the write lock between two
// clients and the window, the access token, the settings that refuse a write, and the
// rules for building the table itself.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "remote/AccessToken.h"
#include "remote/CommandTable.h"
#include "remote/CommonCommands.h"
#include "remote/InstrumentCommands.h"
#include "remote/ScpiFormat.h"
#include "remote/WriteLock.h"

namespace {

namespace remote = lorvex::remote;
namespace code = lorvex::remote::code;
using remote::Call;
using remote::Form;
using remote::Outcome;

// Passes command lines straight to CommandTable::runLine, with no socket, and compares the answers
// it returns with the error codes left in the client's queue. The fixture first adds the common
// and instrument rows and then binds handlers over a fake laser to some of them; forms left
// unbound report missing hardware. The lock, the laser, the error queues and the list of write
// reports keep their state within a test, so the order of its lines matters. Further tests cover
// the write lock, the token, protected writes and the rows that the table must reject.
constexpr const char* kToken = "s3cret-token";

// Counts what reaches the device, and lets a handler check that it runs inside.
class CountingExecutor : public remote::DeviceExecutor {
 public:
  // Needs no mutex because the tests run their lines on a single thread. The count shows whether a
  // command took a turn on the device at all.
  void run(const std::function<void()>& action) override {
    ++runs;
    inside = true;
    action();
    inside = false;
  }
  int runs = 0;
  bool inside = false;
};

// A laser of one frequency in 191.5..196.25 THz, with its output switch.
struct FakeLaser {
  double frequency = 193.1e12;
  bool output = false;
  int resets = 0;
  int opcWaits = 0;
  // Shared by the wavelength, power and fine tune handlers, so it holds whichever of them ran
  // last.
  double given = 0;  // what the last other setting got
  static constexpr double kMin = 191.5e12, kMax = 196.25e12;
};

struct Table : ::testing::Test {
  remote::WriteLock lock;
  CountingExecutor executor;
  remote::AccessToken token{kToken};
  remote::CommandTable table{lock, executor};
  FakeLaser laser;
  std::vector<remote::WriteReport> writes;
  // Two clients with their own numbers, addresses and error queues. The last argument marks them
  // as local, so they need no token.
  remote::ClientState a{1, "127.0.0.1:1001", true};
  remote::ClientState b{2, "127.0.0.1:1002", true};

  Table() {
    remote::addCommonCommands(table, lock, token,
                              {.identify = [] { return Outcome::answer("LORVEX,LXTR700,SN123,1.2.3"); },
                               .reset =
                                   [this](Call&) {
                                     laser.output = false;
                                     ++laser.resets;
                                     return Outcome::done();
                                   },
                               .waitComplete =
                                   [this](Call&) {
                                     ++laser.opcWaits;
                                     return Outcome::done();
                                   }});
    // Has to come before the bind() calls below: bind() attaches a handler to a row that exists
    // and returns false for a header it does not find.
    remote::addInstrumentCommands(table);
    EXPECT_TRUE(table.bind(":SOUR:FREQ", Form::Set, [this](Call& c) {
      // Checked at the start so that a write reaching the laser without the executor shows up as
      // an error in the tests.
      if (!executor.inside) return Outcome::fail(code::kExecution, "outside the executor");
      // MIN, MAX and DEF arrive as a bound and not as a number, so they are turned into a
      // frequency before the range check.
      const remote::Argument& f = c.arguments[0];
      const double v = f.bound == remote::Bound::Min   ? FakeLaser::kMin
                       : f.bound == remote::Bound::Max ? FakeLaser::kMax
                       : f.bound == remote::Bound::Def ? 193.1e12
                                                       : f.value;
      // Checked before the laser is touched: 200THZ fails and leaves 193.1 THz in place, which the
      // query after it on the same line then reports.
      if (v < FakeLaser::kMin || v > FakeLaser::kMax) return Outcome::fail(code::kDataOutOfRange, "frequency");
      laser.frequency = v;
      return Outcome::done();
    }));
    // The full header names the same row as :SOUR:FREQ above. Its parameter is optional, yet
    // arguments[0] can be read without it; its bound is then neither MIN nor MAX and the current
    // frequency is answered.
    EXPECT_TRUE(table.bind("[:SOURce]:FREQuency[:CW]", Form::Query, [this](Call& c) {
      const remote::Bound b = c.arguments[0].bound;
      return Outcome::answer(remote::formatReal(b == remote::Bound::Min   ? FakeLaser::kMin
                                                : b == remote::Bound::Max ? FakeLaser::kMax
                                                                          : laser.frequency));
    }));
    EXPECT_TRUE(table.bind(":OUTP", Form::Set, [this](Call& c) {
      laser.output = c.arguments[0].on();
      return Outcome::done();
    }));
    EXPECT_TRUE(table.bind(":OUTP", Form::Query, [this](Call&) { return Outcome::answer(laser.output ? "1" : "0"); }));
    // The other settings keep the value they were given, in its base unit.
    for (const char* header : {":SOUR:WAV", ":SOUR:POW", ":SOUR:FREQ:FINE"})
      EXPECT_TRUE(table.bind(header, Form::Set, [this](Call& c) {
        laser.given = c.arguments[0].value;
        return Outcome::done();
      }));
    // The # takes a number in the header: CHAN3? hands over 3, CHAN? without one hands over 1, and
    // 0 or 5 falls outside 1 to 4.
    table.add(
        {.header = ":TEST:CHANnel#",
         .query = remote::CommandForm{{}, [](Call& c) { return Outcome::answer(remote::formatWhole(c.suffixes[0])); }},
         .suffixMax = 4});
    // Stands for a device request that ends in an exception, which must become a hardware error
    // and not leave runLine.
    table.add({.header = ":TEST:THRow", .set = remote::CommandForm{{}, [](Call&) -> Outcome {
                                                                     throw std::runtime_error("request abandoned");
                                                                   }}});
    table.onWrite([this](const remote::WriteReport& w) { writes.push_back(w); });
  }

  std::vector<std::string> run(remote::ClientState& c, const std::string& line) { return table.runLine(c, line); }
  // The client's whole error queue, as codes, emptied.
  std::vector<int> errors(remote::ClientState& c) {
    // Popping empties the queue, so a second call returns only what was added since. Entries with
    // the no-error code are left out.
    std::vector<int> out;
    while (auto e = c.errors.pop())
      if (e->code != code::kNoError) out.push_back(e->code);
    return out;
  }
};

struct LineCase {
  std::string line;
  std::vector<std::string> answers;
  // Empty by default, so a row that names no errors also claims that none were queued.
  std::vector<int> errors = {};
};

TEST_F(Table, RunsALineAndQueuesItsErrors) {
  // Command errors, -1xx, are found before the line runs, so in *IDN?;:BAD;*IDN? even the first
  // query gives no answer. Execution errors, -2xx, end their own command and the next one still
  // runs. Several rows check both through the answers they expect.
  const std::vector<LineCase> rows = {
      {"*IDN?", {"LORVEX,LXTR700,SN123,1.2.3"}},
      {"*idn?;*IDN?", {"LORVEX,LXTR700,SN123,1.2.3", "LORVEX,LXTR700,SN123,1.2.3"}},  // one answer per query
      {":SOUR:FREQ 193.2THZ;:SOUR:FREQ?", {"1.932E+14"}},
      {":sour:freq 193200ghz;freq?", {"1.932E+14"}},  // the implied path reaches the query
      {":SOURCE:FREQUENCY:CW 1.932E14;:FREQ?", {"1.932E+14"}},
      {":FREQ MAX;FREQ?", {"1.9625E+14"}},
      {":FREQ? MIN", {"1.915E+14"}},
      {":SOUR:FREQ 200THZ;:SOUR:FREQ?", {"1.931E+14"}, {code::kDataOutOfRange}},  // -2xx: the next still runs
      {":SOUR:FREQ 193.1NM", {}, {code::kInvalidSuffix}},
      {":SOUR:FREQ ON", {}, {code::kParameter}},
      {":SOUR:FREQ \"x\"", {}, {code::kDataType}},
      {":SOUR:FREQ", {}, {code::kMissingParameter}},
      {":SOUR:FREQ 1,2", {}, {code::kParameterNotAllowed}},
      {":SOUR:FREQ? 5", {}, {code::kDataType}},
      {":SOUR:FRE 1", {}, {code::kUndefinedHeader}},
      {":SOUR:FREQ:CW:X?", {}, {code::kUndefinedHeader}},
      {"*IDN?;:BAD;*IDN?", {}, {code::kUndefinedHeader}},  // -1xx: nothing of the line runs
      {"*IDN?;:SOUR:FREQ,1", {}, {code::kSyntax}},
      {"*RST?", {}, {code::kUndefinedHeader}},  // no query form
      {":SYST:ERR", {}, {code::kUndefinedHeader}},
      {":SOUR:WAV 1550THZ", {}, {code::kInvalidSuffix}},
      {":SOUR:POW 0W", {}, {code::kDataOutOfRange}},
      {":SOUR:POW 3DB", {}, {code::kInvalidSuffix}},
      {":OUTP ON;:OUTP?;:OUTP:STAT OFF;STAT?", {"1", "0"}},
      {":OUTP 2;:OUTP?", {"1"}},  // any number but 0 is ON
      {":OUTP MAYBE", {}, {code::kParameter}},
      {":OUTP 1HZ", {}, {code::kInvalidSuffix}},
      {":ITLA:REG? 256", {}, {code::kDataOutOfRange}},
      {":ITLA:REG? 1.5", {}, {code::kDataType}},
      {":ITLA:REG? 0x42", {}, {code::kHardwareMissing}},  // nothing bound yet
      {":ITLA:REG 0x30,#H10000", {}, {code::kDataOutOfRange}},
      {":READ? \"Laser power\";:FETC? \"Laser power\"", {}, {code::kHardwareMissing, code::kHardwareMissing}},
      {":READ? POWER", {}, {code::kDataType}},
      {":TEST:CHAN3?;CHAN?", {"3", "1"}},
      {":TEST:CHAN5?", {}, {code::kHeaderSuffixOutOfRange}},
      {":TEST:CHAN0?", {}, {code::kHeaderSuffixOutOfRange}},
      {":TEST:THR;*IDN?", {"LORVEX,LXTR700,SN123,1.2.3"}, {code::kHardware}},  // a throw ends its command only
      {"*ESE 256", {}, {code::kDataOutOfRange}},
      {"*ESE 1.5", {}, {code::kDataType}},
      {"*ESE #H20;*ESE?;*SRE 16;*SRE?", {"32", "16"}},
      {":SYST:VERS?", {"1999.0"}},
      {":SYST:ERR?", {"0,\"No error\""}},
  };
  // A new client and a reset laser keep the rows independent: errors, the header path and the
  // frequency do not carry over from one to the next.
  for (const LineCase& r : rows) {
    remote::ClientState c{7, "127.0.0.1:7007", true};
    laser = {};
    EXPECT_EQ(run(c, r.line), r.answers) << r.line;
    EXPECT_EQ(errors(c), r.errors) << r.line;
  }
}

TEST_F(Table, AValueReachesItsHandlerInTheBaseUnit) {
  struct Row {
    std::string line;
    double value;
  };
  // Wavelength is in metres, frequency in Hz and power in dBm. 20MW becomes 10 * log10(20), about
  // 13.01, and 1W is 1000 mW and so 30. A number without a unit is taken as being in the base unit
  // already.
  const std::vector<Row> rows = {
      {":SOUR:WAV 1550.12NM", 1550.12e-9},
      {":WAV 1.55012E-6", 1.55012e-6},
      {":SOUR:WAV:CW 1.55012UM", 1.55012e-6},
      {":SOUR:POW 13DBM", 13},
      {":POW -3", -3},
      {":POW:LEV:IMM:AMPL 20MW", 10 * std::log10(20)},
      {":SOUR:POW 1W", 30},
      {":SOUR:FREQ:FINE -150MHZ", -150e6},
      {":FREQ:FINE 2.5GHZ", 2.5e9},
  };
  for (const Row& r : rows) {
    // Cleared so that a line that sets nothing cannot pass on the value of the row before.
    laser.given = 0;
    run(a, r.line);
    EXPECT_TRUE(errors(a).empty()) << r.line;
    // The tolerance scales with the value: a fixed 1e-9 would let almost any error through for a
    // wavelength of 1.55e-6 m.
    EXPECT_NEAR(laser.given, r.value, 1e-9 * std::abs(r.value)) << r.line;
  }
}

TEST_F(Table, TheErrorQueueAnswersOldestFirstAndOverflows) {
  run(a, ":BAD");
  run(a, ":SOUR:FREQ 200THZ");
  EXPECT_EQ(run(a, ":SYST:ERR:COUN?"), std::vector<std::string>{"2"});
  EXPECT_EQ(run(a, ":SYST:ERR?"), std::vector<std::string>{"-113,\"Undefined header;:BAD\""});
  EXPECT_EQ(run(a, ":SYSTEM:ERROR:NEXT?"), std::vector<std::string>{"-222,\"Data out of range;frequency\""});
  EXPECT_EQ(run(a, ":SYST:ERR?"), std::vector<std::string>{"0,\"No error\""});
  // The undefined header rejects the whole line, so its error query does not run either and
  // nothing is answered.
  EXPECT_TRUE(run(b, ":SYST:ERR?;:BAD").empty()) << "the other client's queue is its own";

  const std::size_t capacity = a.errors.capacity();
  // The queue is empty here, after the queries above, so five entries more than it holds overflow
  // it. The oldest stay, the last place takes the overflow entry and the later errors are dropped.
  for (std::size_t i = 0; i < capacity + 5; ++i) run(a, ":BAD");
  std::vector<int> codes = errors(a);
  ASSERT_EQ(codes.size(), capacity);
  EXPECT_EQ(codes.back(), code::kQueueOverflow) << "the newest entry says the queue overflowed";
  EXPECT_EQ(codes.front(), code::kUndefinedHeader);
}

TEST_F(Table, TheStatusRegistersFollowTheErrors) {
  run(a, ":BAD");  // a command error: bit 5
  // 4 is bit 2 of the status byte, the error queue. The event register has bit 5 set too, but
  // nothing enables it yet.
  EXPECT_EQ(run(a, "*STB?"), std::vector<std::string>{"4"}) << "an error waits in the queue";
  run(a, "*ESE 32;*SRE 32");
  // 4 for the queue, 32 for the enabled event register and 64 for the service request that *SRE 32
  // lets through: 100.
  EXPECT_EQ(run(a, "*STB?"), std::vector<std::string>{"100"}) << "queue, event summary and service request";
  EXPECT_EQ(run(a, "*ESR?;*ESR?"), (std::vector<std::string>{"32", "0"})) << "reading clears it";
  // The range error sets bit 4, worth 16, and *OPC sets bit 0, worth 1, so the register reads 17
  // below.
  run(a, ":SOUR:FREQ 200THZ");  // an execution error: bit 4
  run(a, "*OPC");
  EXPECT_EQ(run(a, "*ESR?"), std::vector<std::string>{"17"});
  // The undefined header keeps this *CLS from running, so the registers and the queue are cleared
  // by the line after it.
  run(a, ":BAD;*CLS");
  run(a, "*CLS");
  EXPECT_EQ(run(a, "*ESR?;*STB?;:SYST:ERR?"), (std::vector<std::string>{"0", "0", "0,\"No error\""}));
}

TEST_F(Table, CommonCommandsReachTheDeviceThroughTheExecutor) {
  laser.output = true;
  run(a, "*RST");
  EXPECT_FALSE(laser.output);
  EXPECT_EQ(laser.resets, 1);
  EXPECT_EQ(run(a, "*OPC?"), std::vector<std::string>{"1"});
  EXPECT_EQ(laser.opcWaits, 1);
  // One turn for *RST and one for *OPC?, which waits on the device.
  EXPECT_EQ(executor.runs, 2);
  run(a, ":SYST:ERR?;*ESR?;*WAI;:SYST:LOCK:OWN?");
  EXPECT_EQ(executor.runs, 2) << "the client's own state needs no turn on the device";
  run(a, "*IDN?;:SOUR:FREQ 193THZ");
  // The identity and the frequency take one turn each, on top of the two before.
  EXPECT_EQ(executor.runs, 4);
  EXPECT_TRUE(errors(a).empty()) << "the frequency was set inside the executor";
}

TEST_F(Table, AnIdentityIsMissingWithoutADevice) {
  remote::WriteLock lock2;
  remote::AccessToken none;
  remote::CommandTable bare{lock2, executor};
  // No identify, reset or wait action is given. The identity then has nothing to answer and is an
  // error, while *RST and *OPC? succeed with nothing to do.
  remote::addCommonCommands(bare, lock2, none, {});
  remote::ClientState c{1, "127.0.0.1:1", true};
  EXPECT_TRUE(bare.runLine(c, "*IDN?").empty());
  EXPECT_EQ(errors(c), std::vector<int>{code::kHardwareMissing});
  EXPECT_EQ(bare.runLine(c, "*RST;*OPC?"), std::vector<std::string>{"1"}) << "nothing to do on no device";
}

TEST_F(Table, TheWriteLockLetsOnlyItsHolderWrite) {
  run(a, ":SOUR:FREQ 193.2THZ");
  run(b, ":SOUR:FREQ 193.3THZ");
  EXPECT_TRUE(errors(a).empty() && errors(b).empty()) << "nobody holds the lock: anyone may write";
  EXPECT_EQ(run(a, ":SYST:LOCK:OWN?"), std::vector<std::string>{"\"NONE\""});

  EXPECT_EQ(run(a, ":SYST:LOCK:REQ?"), std::vector<std::string>{"1"});
  EXPECT_EQ(run(a, ":SYST:LOCK:REQ?"), std::vector<std::string>{"1"}) << "asking again keeps it";
  EXPECT_EQ(run(b, ":SYST:LOCK:REQ?"), std::vector<std::string>{"0"});
  EXPECT_EQ(run(b, ":SYST:LOCK:OWN?"), std::vector<std::string>{"\"127.0.0.1:1001\""});
  // Drops the reports of the two writes made before the lock was taken, so the indexes below count
  // from here.
  writes.clear();
  // 1.933E+14 is what this client wrote while the lock was free, which shows that the refused 194
  // THz did not reach the laser.
  EXPECT_EQ(run(b, ":SOUR:FREQ 194THZ;:SOUR:FREQ?"), std::vector<std::string>{"1.933E+14"})
      << "the write is refused, the query still answers";
  const auto e = b.errors.pop();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code, code::kExecution);
  // The detail names the holder's address, so the refused client can tell who has the lock.
  EXPECT_NE(e->detail.find("127.0.0.1:1001"), std::string::npos) << e->detail;
  run(b, "*RST");
  EXPECT_EQ(errors(b), std::vector<int>{code::kExecution}) << "*RST is a write too";
  run(b, ":SYST:LOCK:REL");
  EXPECT_EQ(run(b, ":SYST:LOCK:OWN?"), std::vector<std::string>{"\"127.0.0.1:1001\""})
      << "only its holder gives it back";
  run(a, ":SOUR:FREQ 194THZ");
  EXPECT_TRUE(errors(a).empty());
  // Two refused writes by b and one accepted from a. The release that b tried in between is not
  // among them: it does not count as a write.
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].client, "127.0.0.1:1002");
  EXPECT_EQ(writes[0].command, ":SOUR:FREQ 194THZ");
  EXPECT_EQ(writes[0].outcome.code, code::kExecution) << "a refused write is reported too";
  EXPECT_EQ(writes[1].command, "*RST");
  EXPECT_EQ(writes[2].client, "127.0.0.1:1001");
  EXPECT_EQ(writes[2].outcome.code, code::kNoError);

  run(a, ":SYST:LOCK:REL");
  EXPECT_EQ(run(b, ":SYST:LOCK:REQ?"), std::vector<std::string>{"1"});
  // Stands in for the server's call when a connection ends. No :SYST:LOCK:REL was sent, so the
  // lock has to come free through this.
  table.clientLeft(b);
  EXPECT_EQ(run(a, ":SYST:LOCK:OWN?"), std::vector<std::string>{"\"NONE\""}) << "a client that leaves gives it back";

  // The window takes the lock past the command table. Clients then see LOCAL as its owner, and
  // neither a request nor a write gets through until it is released.
  lock.takeLocal();
  EXPECT_EQ(run(a, ":SYST:LOCK:OWN?;:SYST:LOCK:REQ?"), (std::vector<std::string>{"\"LOCAL\"", "0"}));
  run(a, ":OUTP ON");
  EXPECT_EQ(errors(a), std::vector<int>{code::kExecution}) << "the window holds it";
  EXPECT_TRUE(lock.release(remote::WriteLock::kLocal));
  run(a, ":OUTP ON");
  EXPECT_TRUE(errors(a).empty());
}

TEST_F(Table, AClientFromAnotherHostNeedsTheToken) {
  // The last argument marks the client as not local, so it starts out untrusted.
  remote::ClientState far{9, "192.0.2.7:5000", false};
  EXPECT_FALSE(far.trusted());
  EXPECT_EQ(run(far, "*IDN?;:SYST:ERR?"), (std::vector<std::string>{"LORVEX,LXTR700,SN123,1.2.3", "0,\"No error\""}));
  EXPECT_TRUE(run(far, ":SOUR:FREQ?").empty());
  EXPECT_TRUE(run(far, ":SYST:LOCK:REQ?").empty());
  run(far, ":OUTP ON");
  EXPECT_FALSE(laser.output);
  // One error for each of the three refused commands. The identity and the error query were open
  // to it and left none.
  EXPECT_EQ(errors(far), (std::vector<int>{code::kCommandProtected, code::kCommandProtected, code::kCommandProtected}));

  std::vector<std::string> seen;
  run(far, ":SYST:PASS \"guess\"");
  EXPECT_EQ(run(far, ":SYST:PASS:STAT?"), std::vector<std::string>{}) << "not open before the token";
  // Two entries wait: one for the wrong token and one for the status query. Their full text is
  // kept, to be searched for the token later.
  for (int i = 0; i < 2; ++i) {
    const auto e = far.errors.pop();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, code::kCommandProtected);
    seen.push_back(remote::errorEntry(*e));
  }
  run(far, ":SYST:PASS \"" + std::string(kToken) + "\"");
  EXPECT_TRUE(far.trusted());
  EXPECT_EQ(run(far, ":SYST:PASS:STAT?;:SOUR:FREQ?"), (std::vector<std::string>{"1", "1.931E+14"}));
  while (auto e = far.errors.pop()) seen.push_back(remote::errorEntry(*e));
  // Reports carry the command's text as well, so they are searched along with the error entries.
  for (const auto& w : writes) seen.push_back(w.command);
  for (const std::string& s : seen) EXPECT_EQ(s.find(kToken), std::string::npos) << "the token shows nowhere: " << s;
  // One wrong token stays below the limit, and the right one was accepted after it.
  EXPECT_FALSE(far.closeRequested);
}

TEST_F(Table, WrongTokensEndTheConnection) {
  remote::ClientState far{9, "192.0.2.7:5000", false};
  // The request to close is checked before each attempt, so it must not come early; it has to be
  // there once the last permitted attempt has failed.
  for (int i = 1; i <= remote::ClientState::kWrongTokenLimit; ++i) {
    EXPECT_FALSE(far.closeRequested) << i;
    run(far, ":SYST:PASS 'nope'");
  }
  EXPECT_TRUE(far.closeRequested);
  EXPECT_FALSE(far.trusted());
  // A server without a token opens nothing to a token, not even an empty one.
  remote::AccessToken none;
  EXPECT_FALSE(none.matches(""));
  // One character too many and one too few: the token has to match as a whole, and neither a
  // prefix nor a tail is enough.
  EXPECT_FALSE(token.matches(std::string(kToken) + "x"));
  EXPECT_FALSE(token.matches(std::string(kToken).substr(1)));
}

TEST_F(Table, ASettingRefusesTheWritesItProtects) {
  // The rule looks at the argument, so it can refuse switching the output on and still let it be
  // switched off.
  ASSERT_TRUE(table.protect(remote::protection::kOutputOn, [](const Call& c) { return c.arguments[0].on(); }));
  run(a, ":OUTP ON");
  EXPECT_EQ(errors(a), std::vector<int>{code::kCommandProtected});
  EXPECT_FALSE(laser.output);
  run(a, ":OUTP OFF;:OUTP?");
  EXPECT_TRUE(errors(a).empty()) << "OFF stays allowed";
  ASSERT_TRUE(table.protect(remote::protection::kRawWrite, [](const Call&) { return true; }));
  run(a, ":ITLA:REG 0x30,1;:ITLA:REG? 0x30");
  // The write stops at the protection. The read passes it and gets as far as the row, which has no
  // handler bound.
  EXPECT_EQ(errors(a), (std::vector<int>{code::kCommandProtected, code::kHardwareMissing})) << "reads stay open";
  ASSERT_FALSE(writes.empty());
  // A write refused by a setting is reported like one refused by the lock.
  EXPECT_EQ(writes.back().outcome.code, code::kCommandProtected);
}

TEST_F(Table, TheTableRefusesRowsThatCannotWork) {
  EXPECT_FALSE(table.protect("output-onn", [](const Call&) { return true; })) << "no row names it";
  EXPECT_FALSE(table.bind(":SOUR:FREK", Form::Set, [](Call&) { return Outcome::done(); })) << "no such header";
  EXPECT_FALSE(table.bind("*IDN", Form::Set, [](Call&) { return Outcome::done(); })) << "no set form";
  // bind() takes a single header, not a list joined by a semicolon.
  EXPECT_FALSE(table.bind(":SOUR:FREQ;*IDN", Form::Set, [](Call&) { return Outcome::done(); }));
  auto noop = remote::CommandForm{{}, [](Call&) { return Outcome::done(); }};
  struct Bad {
    remote::CommandRow row;
    const char* why;
  };
  // Headers clash when they share a spelling a client could send. Leaving out the optional [:CW]
  // or [:LEVel] makes the first three the same as the existing frequency row, even where they fill
  // a different form.
  const std::vector<Bad> rows = {
      {{.header = ":SOURce:FREQuency", .set = noop}, "the short form of [:SOURce]:FREQuency[:CW]"},
      {{.header = ":FREQuency:CW", .query = noop}, "a form of [:SOURce]:FREQuency[:CW]"},
      {{.header = "[:SOURce]:FREQuency[:CW][:LEVel]", .set = noop}, "takes the forms of a row"},
      {{.header = "*IDN", .query = noop}, "a common command twice"},
      {{.header = ":sour", .set = noop}, "a malformed header"},
      {{.header = ":TEST:NONE"}, "neither form"},
      {{.header = ":TEST:ORDer",
        .set = remote::CommandForm{{{remote::ParamKind::Real, true}, {remote::ParamKind::Real}}, nullptr}},
       "a required parameter after an optional one"},
  };
  const std::size_t before = table.rows().size();
  for (const Bad& b : rows) EXPECT_THROW(table.add(b.row), std::invalid_argument) << b.why;
  // A row that is refused must leave nothing behind, so the count is the same as before the loop.
  EXPECT_EQ(table.rows().size(), before);
  // Adding a form without a handler is allowed, unlike a row with neither form: the header is
  // known, and running it reports missing hardware.
  table.add({.header = ":TEST:UNBound", .set = remote::CommandForm{{}, nullptr}});
  run(a, ":TEST:UNB");
  EXPECT_EQ(errors(a), std::vector<int>{code::kHardwareMissing}) << "a form without its handler";
}

}  // namespace
