// Identification logic over a scripted link: type rules, release parsing, probes.

#include <gtest/gtest.h>

#include "ScriptedLink.h"
#include "state/DeviceIdentification.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

using namespace lorvex;
using namespace lorvex::testing;

namespace {

// Sets up a device that answers in full, which each test then spoils in one or a few places. The
// link comes before the identification because the latter holds on to it and to the parameters.
struct IdFixture : ::testing::Test {
  // A register the laser does not set is one the device refuses.
  ScriptedLink link{ScriptedLink::Unknown::Refused};
  Parameters p;
  DeviceIdentification id{link, p};

  // Scripts all four texts and sets the numeric registers to zero. It overwrites earlier scripting
  // of these registers, so call it first and make a test's own changes after it.
  void laser(const std::string& maker, const std::string& model, const std::string& serial) {
    link.setText(REG_Mfgr, maker);
    link.setText(REG_Model, model);
    link.setText(REG_Serial, serial);
    link.setText(REG_Release, "PV 2.0.0:HW 1.0.1:FW 8.0.9:AS C1:OT 2.2.0 ");
    for (int reg :
         {REG_Opsl, REG_Opsh, REG_Lfl1, REG_Lfl2, REG_Lfh1, REG_Lfh2, REG_Ftfr, REG_Ftf, REG_Fcf1, REG_Fcf2,
          REG_Channel, REG_Power, REG_Grid, REG_Ssweepspeed, REG_Ssweepamp, REG_Silkmeasure, REG_IcrVersion, REG_Debug})
      link.set(reg, 0);
    // Covers the whole run of register numbers between these two, which the compliance check goes
    // through.
    for (int reg = REG_ChannelH; reg <= REG_Lgrid2; ++reg) link.set(reg, 0);
  }
};

}  // namespace

TEST(DeviceType, Rules) {
  // The rows come in pairs that differ in one fact. Serial prefixes and the ICR model match in
  // either case, while the analog array models need capitals. One serial rule holds for any maker,
  // the others need the right one, and a serial with nothing after its prefix does not count.
  struct Case {
    const char* serial;
    const char* maker;
    const char* model;
    const char* type;
  } cases[] = {
      {"LX70001", "Acme", "x", "LXTR700"},
      {"ktvm0001", "Lorvex Photonics", "x", "LXTR600"},
      {"KTVM0001", "Acme", "x", "Generic"},
      {"KTVN0001", "LORVEX", "x", "ITLA"},
      {"KTVN0001", "Other", "x", "Generic"},
      {"RB1", "Lorvex", "lxrb0712", "ICR"},
      {"A", "Lorvex", "LXAM820-VOA-15-15", "AnalogArray"},
      {"A", "Lorvex", "LXDM4", "AnalogArray"},
      {"A", "Lorvex", "lxam820-voa-15-15", "Generic"},
      {"LX7", "Lorvex", "LXRB0", "Generic"},
      {"unknown", "unknown", "unknown", "Generic"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DeviceIdentification::deviceType(c.serial, c.maker, c.model), c.type) << c.serial << " " << c.model;
}

TEST_F(IdFixture, TextsReleaseAndTimeStamp) {
  // The length is given because the text contains a zero byte, where a plain literal would end:
  // one control byte, ten characters, a zero and another control byte make 13. The stored serial
  // must have lost all three extra bytes.
  laser("Lorvex", "LXTR700", std::string("\x04LX70000123\0\x04", 13));
  id.GetDeviceData();
  EXPECT_EQ(p.Get_Parameter(keys::Serial).text(), "LX70000123");
  EXPECT_EQ(p.Get_Parameter(keys::DeviceType).text(), "LXTR700");
  EXPECT_TRUE(p.Get_Parameter(keys::HushAvailable).isTrue());
  EXPECT_EQ(p.Get_Parameter(keys::Firmware).text(), "8.0.9");
  // The release text has no TS field, which counts as stamp 0 and not as a failure.
  EXPECT_EQ(p.Get_Parameter(keys::FWTimeStamp), Value(0));
  EXPECT_EQ(p.Get_Parameter(keys::Release).text(), "PV2.0.0:HW1.0.1:FW8.0.9:ASC1:OT2.2.0");
  EXPECT_EQ(p.Get_Parameter(keys::Message).text(), "");
  EXPECT_TRUE(p.Get_Parameter(keys::Interupts).isTrue());
  const std::string stamp = p.Get_Parameter(keys::TimeStamp).text();
  // Five dashes separate six fields. The moment itself changes with each run, so only its form can
  // be checked.
  EXPECT_EQ(std::count(stamp.begin(), stamp.end(), '-'), 5) << stamp;
}

// The stamp is the major number times 256 plus the minor one: 40.123 gives 40 x 256 + 123 = 10363.
// Blanks go before parsing, so "4 0.1 2" is read as 40.12 and gives 10252. A TS field without a
// dot makes the release undecodable, yet the firmware found before it is kept.
TEST_F(IdFixture, ReleaseStamps) {
  struct Case {
    const char* release;
    const char* stored;
    long stamp;
    const char* firmware;
  } cases[] = {
      {"FW 1.2:TS 40.123:X", "FW1.2:TS40.123:X", 10363, "1.2"},
      {"FW 1.2:TS 40", "CouldnotDecode", -1, "1.2"},
      {"TS 4 0.1 2", "TS40.12", 10252, nullptr},
      {"no stamp", "nostamp", 0, nullptr},
  };
  for (const auto& c : cases) {
    Parameters fresh;
    DeviceIdentification fid(link, fresh);
    laser("Lorvex", "LXTR700", "LX70001");
    // Has to follow the call above, which writes a release text of its own.
    link.setText(REG_Release, c.release);
    fid.GetDeviceData();
    EXPECT_EQ(fresh.Get_Parameter(keys::Release).text(), c.stored) << c.release;
    // A negative stamp in the table means that the case makes no statement about the stored value.
    if (c.stamp >= 0) {
      EXPECT_EQ(fresh.Get_Parameter(keys::FWTimeStamp), Value(c.stamp)) << c.release;
    }
    if (c.firmware) {
      EXPECT_EQ(fresh.Get_Parameter(keys::Firmware).text(), c.firmware) << c.release;
    } else {
      EXPECT_FALSE(fresh.Get_Parameter(keys::Firmware).has_value()) << c.release;
    }
  }
}

TEST_F(IdFixture, SilentTextRegistersGiveUnknownAndGeneric) {
  laser("x", "x", "x");
  // The four texts fail in four ways: a refused register, an error status, bytes that are not
  // valid text, and a number where text is expected. The first three become "unknown", and the
  // release gets its own marker.
  link.reads.erase(REG_Mfgr);
  link.set(REG_Model, 65536, ITLA_CPERROR);
  link.setText(REG_Serial, "\xff\xfe");  // not UTF-8
  link.set(REG_Release, 0);
  id.GetDeviceData();
  EXPECT_EQ(p.Get_Parameter(keys::Manufacturer).text(), "unknown");
  EXPECT_EQ(p.Get_Parameter(keys::Model).text(), "unknown");
  EXPECT_EQ(p.Get_Parameter(keys::Serial).text(), "unknown");
  EXPECT_EQ(p.Get_Parameter(keys::Release).text(), "CouldnotDecode");
  EXPECT_EQ(p.Get_Parameter(keys::DeviceType).text(), "Generic");
}

TEST_F(IdFixture, SilkSweepProbeAndRestore) {
  // The range is the highest amplitude the device accepts, capped at 250: a limit of 50 gives 50,
  // and a limit of 1000 gives 250. If the trial speed is refused, the range is 0.
  struct Case {
    const char* what;
    int limit;  // amplitudes above are refused
    bool speedRefused;
    long range;
  } cases[] = {{"refuses 51", 50, false, 50}, {"accepts all", 1000, false, 250}, {"refuses speed", 1000, true, 0}};
  for (const auto& c : cases) {
    Parameters fresh;
    DeviceIdentification fid(link, fresh);
    laser("Lorvex", "LXTR700", "LX70001");
    link.set(REG_Ssweepspeed, 77);
    link.set(REG_Ssweepamp, 9);
    link.log.clear();
    link.onWrite = [&](int reg, int data) {
      // Only the trial speed of 1000 is refused, so putting back the original 77 still succeeds in
      // that case.
      const bool refused =
          (reg == REG_Ssweepspeed && data == 1000 && c.speedRefused) || (reg == REG_Ssweepamp && data > c.limit);
      return ScriptedLink::Answer{Reply::number(data), refused ? ITLA_EXERROR : ITLA_NOERROR};
    };
    fid.GetDeviceData();
    EXPECT_EQ(fresh.Get_Parameter(keys::SilkSweepRange), Value(c.range)) << c.what;
    const auto w = link.writes();
    // The last writes before the analog-out probe put the amplitude and then the speed back.
    ASSERT_GE(w.size(), 3u) << c.what;
    // The restore is expected in all three cases, including the refused speed, so the probe must
    // not return early with the laser left on trial values.
    EXPECT_EQ(w[w.size() - 3].reg, REG_Ssweepamp) << c.what;
    EXPECT_EQ(w[w.size() - 3].data, 9) << c.what;
    EXPECT_EQ(w[w.size() - 2].reg, REG_Ssweepspeed) << c.what;
    EXPECT_EQ(w[w.size() - 2].data, 77) << c.what;
    EXPECT_EQ(w.back().reg, REG_Analogout) << c.what;
  }
}

TEST_F(IdFixture, IcrAndAnalogArrayFacts) {
  struct Case {
    const char* model;
    long mv;
    double volts;
    long cls;
  } icr[] = {{"LXRB0712", 4159, 4.0, 20}, {"LXRB0712", 3300, 3.3, 40}};
  for (const auto& c : icr) {
    Parameters fresh;
    DeviceIdentification fid(link, fresh);
    laser("Lorvex", c.model, "RB7");
    // The stored version is one more than the register's value, so 1 is expected as 2.
    link.set(REG_IcrVersion, 1);
    // The debug register answers according to the data word, so the voltage is scripted for that
    // one request and not for the register as a whole.
    link.setFor(REG_Debug, DEBUG_IcrPdVoltage, Reply::number(c.mv));
    fid.GetDeviceData();
    EXPECT_EQ(fresh.Get_Parameter(keys::DeviceType).text(), "ICR");
    EXPECT_DOUBLE_EQ(*fresh.Get_Parameter(keys::ICRPDvoltage).asNumber(), c.volts);
    EXPECT_EQ(fresh.Get_Parameter(keys::ICRclass), Value(c.cls));
    EXPECT_EQ(fresh.Get_Parameter(keys::ICRversion), Value(2));
    EXPECT_FALSE(fresh.Get_Parameter(keys::OPSL).has_value());  // ICR boards have no limits
  }
  // The flag depends on more than the letters VOA: the last model contains them without dashes and
  // must give false. The channel count is 24 in all three cases.
  for (auto [model, voa] : {std::pair{"LXAM820-VOA-15-15", true}, {"LXAM820", false}, {"LXAMVOA", false}}) {
    Parameters fresh;
    DeviceIdentification fid(link, fresh);
    laser("Lorvex", model, "AM8");
    fid.GetDeviceData();
    EXPECT_EQ(fresh.Get_Parameter(keys::DeviceType).text(), "AnalogArray") << model;
    EXPECT_EQ(fresh.Get_Parameter(keys::AAChannels), Value(24)) << model;
    EXPECT_EQ(fresh.Get_Parameter(keys::AAVOA), Value(voa)) << model;
  }
}

TEST_F(IdFixture, PartialDataOifAndMissingNumbers) {
  laser("Lorvex", "LXTR700", "LX70001");
  // The register is a signed 16-bit number: 65036 - 65536 = -500.
  link.set(REG_Ftf, 65036);
  link.set(REG_Fcf1, 193);
  // The second part counts in ten-thousandths, so 193 and 4125 together give 193.4125.
  link.set(REG_Fcf2, 4125);
  link.set(REG_Lf3, 0, ITLA_EXERROR);
  link.set(REG_Lfl3, 65536, ITLA_CPERROR);               // no answer does not count against compliance
  link.reads[REG_Opsh] = {Reply::none(), ITLA_NOERROR};  // the link closed meanwhile
  id.GetDeviceData();
  EXPECT_EQ(p.Get_Parameter(keys::FTF), Value(-500));
  EXPECT_DOUBLE_EQ(*p.Get_Parameter(keys::FCF).asNumber(), 193.4125);
  EXPECT_EQ(p.Get_Parameter(keys::OIF1_3).text(), "False");
  EXPECT_EQ(p.Get_Parameter(keys::OPSH), Value(0));
  int oifReads = 0;
  // Counts the reads within the compliance range. A refusal settles the answer, but the count
  // shows whether the remaining registers are still asked.
  for (const auto& r : link.log) oifReads += r.reg >= REG_ChannelH && r.reg <= REG_Lgrid2;
  EXPECT_EQ(oifReads, 7);

  // The partial refresh puts Interupts back as it found it.
  p.Add_Parameter(keys::Interupts, true);
  id.GetPartialDeviceData();
  EXPECT_TRUE(p.Get_Parameter(keys::Interupts).isTrue());
  p.Add_Parameter(keys::Interupts, false);
  id.GetPartialDeviceData();
  EXPECT_FALSE(p.Get_Parameter(keys::Interupts).isTrue());
}
