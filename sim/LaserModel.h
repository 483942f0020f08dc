#pragma once
// The tunable laser profile: the register table of a Lorvex laser, and what
// every register device of the family shares (LaserConfig, the common table).
//
// Behaviour beyond plain storage:
// - 0x40/0x41 (laser frequency) follow the first-channel frequency 0x35/0x36
//   plus (channel 0x30 - 1) x grid 0x34.
// - 0x42 (output power) reads the stored value with a small drift, so graphs
//   move; a write to 0x31 moves it. It ignores the laser's on/off state
//   (0x32 bit 3, off at power-up) so readings stay predictable.
// - 0x43 (temperature) drifts a little around its stored value.
// - A write to 0x31 outside 0x50..0x51 is rejected with XE.
// - 0x30, 0x31, 0x32, 0x35, 0x36 are slow: see RegisterDevice::setBusyTime.
// - 0x57 (currents) and 0x58 (temperatures) are AEA answers of two big-endian
//   words: TEC and gain current in 0.1 mA; laser and ambient temperature in 0.01 C.
// - 0xFD answers the detail selector in its read data (XE for an unknown one);
//   the LXTR700 knows another selector set than the other lasers.
// - LXTR700 and ITLA only: the Silk Sweep registers 0xE4..0xE7, 0x93, 0x94.
//   0xE4 (amplitude) takes 0..sweepLimit; 0xE7 (speed) may refuse writes.
// - One register of the OIF block 0x65..0x6B may be left out (answers XE).
// - Switching the output on (a write to 0x32 with bit 3) raises the NOP pending
//   flags kEnablePending for pendingTime; switching it off drops them. With
//   refuseEnable that write answers XE instead. 0x20/0x21 (StatusF/StatusW) read 0.
// - A set (a write to 0x30, 0x31, 0x35, 0x36, 0x62, or a Silk Jump, 0xD0 1) raises
//   the NOP pending flag kSettlePending for settleTime, as a laser settling on a new
//   channel, power or fine tune does.
// - 0x90 (mode) stores what is written; the console uses 2 (hush) and 0.
// - 0xE6 (sweep offset) follows a slow wave of the amplitude 0xE4 (in 0.1 units)
//   while 0xE5 is not 0.
// - LXTR700 only, the Silk Jump table:
//   0xD0 write 0x4000 + n selects entry n, 1 jumps to it (0x40/0x41 then read its
//   frequency; XE for an entry past the table); a read with data 0x8000 + k (k 0..7)
//   answers byte k of the selected entry: bytes 0-3 its offset from 190 THz and
//   bytes 4-7 its width (1.0), both big-endian IEEE floats, all zero past the end.
//   0xD2 write N >= 1 (output off only, else XE) calibrates N channels, one per
//   calibratePace; reads 0x8000 | the channel index while it runs, 0 after. The
//   table then holds N channels spread evenly from 191.5 to 196.0 THz; a write of 0
//   stops it and keeps the channels done.
// - 0x0D (IOCap): bits 7-4 the code of the rate the laser talks at (kRateCodes; the
//   server tells it, see Device::baudChanged), bits 3-0 the fastest code. A write of a
//   known code in bits 7-4 answers at the old rate, then the laser talks at the new one;
//   an unknown code answers XE.
// - Firmware download through 0x14 (DLConfig), 0x10 (EAR), 0x15 (DLStatus): see
//   FirmwareDownload.h; its faults come from LaserConfig::downloadFault.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FirmwareDownload.h"
#include "RegisterDevice.h"

namespace sim {

namespace laser {
inline constexpr int kManufacturer = 0x02, kModel = 0x03, kSerial = 0x04, kRelease = 0x06;
inline constexpr int kGencfg = 0x08, kIocap = 0x0D, kEar = 0x10, kDlConfig = 0x14, kDlStatus = 0x15;
inline constexpr int kChannel = 0x30, kPowerSetpoint = 0x31, kResEna = 0x32, kGrid = 0x34;
inline constexpr int kFcf1 = 0x35, kFcf2 = 0x36, kLf1 = 0x40, kLf2 = 0x41;
inline constexpr int kOutputPower = 0x42, kTemperature = 0x43, kFineTuneRange = 0x4F;
inline constexpr int kPowerMin = 0x50, kPowerMax = 0x51;
inline constexpr int kLowFreq1 = 0x52, kLowFreq2 = 0x53, kHighFreq1 = 0x54, kHighFreq2 = 0x55;
inline constexpr int kCurrents = 0x57, kTemperatures = 0x58, kFineTune = 0x62;
inline constexpr int kOifFirst = 0x65, kOifLast = 0x6B, kMode = 0x90;
inline constexpr int kSilkMeasurement = 0x93, kAnalogOut = 0x94;
inline constexpr int kSweepAmplitude = 0xE4, kSweepOn = 0xE5, kSweepOffset = 0xE6, kSweepSpeed = 0xE7;
inline constexpr int kDetail = 0xFD;
inline constexpr int kStatusF = 0x20, kStatusW = 0x21, kJump = 0xD0, kJumpCalibrate = 0xD2;
inline constexpr std::uint16_t kLaserOn = 0x0008;  // ResEna bit
// NOP bits 15..8 while the output settles after switching on.
inline constexpr std::uint16_t kEnablePending = 0x0300;
// NOP bit 8 while the laser settles after a set (LaserConfig::settleTime).
inline constexpr std::uint16_t kSettlePending = 0x0100;
inline constexpr int kJumpSelect = 0x4000, kJumpGo = 1, kJumpByte = 0x8000, kCalibrating = 0x8000;
// Where calibrated channels lie, and what the table's offsets count from (THz).
inline constexpr double kJumpLow = 191.5, kJumpHigh = 196.0, kJumpBase = 190.0;
// A sweep limit from here on takes every amplitude (the console probes no higher).
inline constexpr int kSweepAnyAmplitude = 250;
// IOCap rate codes: code n talks at kRateCodes[n].
inline constexpr int kRateCodes[] = {9600, 19200, 38400, 57600, 115200};
inline constexpr int kFastestRateCode = 4;
// IOCap bits 7-4 at a rate without a code.
inline constexpr int kNoRateCode = 0xF;
}  // namespace laser

// What a register device is. The console tells them apart by their strings;
// the family decides which registers the simulator answers.
enum class Family : std::uint8_t {
  Lxtr700,      // laser with the Silk Sweep registers
  Lxtr600,      // laser
  Itla,         // laser with the Silk Sweep registers
  Generic,      // laser of another maker
  IcrBoard,     // IcrBoardModel
  AnalogArray,  // AnalogArrayModel
};

// The setup of a register device; presets for each family are in Presets.h.
struct LaserConfig {
  Family family = Family::Lxtr700;
  std::string manufacturer = "Lorvex";
  std::string model = "LXTR700";
  std::string serial = "LX70000123";
  std::string release = "PV 2.0.0:HW 1.0.1:FW 8.0.9:TS 40.123:AS C1:OT 2.2.0 ";
  std::chrono::milliseconds busyTime{0};   // after a slow write; 0 = never busy
  std::chrono::milliseconds frameGap{50};  // kKeepHalfFrames: no inter-byte time-out (RegisterDevice::setFrameGap)
  std::uint16_t nopFlags = 0;
  int powerWobble = 5;  // drift amplitude of 0x42 (and measurements) in 0.01 dB; 0 = steady
  int tempWobble = 2;   // drift amplitude of 0x43 (and detail values) in 0.01 C; 0 = steady
  // Silk Sweep: 0xE4 takes amplitudes up to this (kSweepAnyAmplitude and more: any).
  int sweepLimit = 50;
  bool refuseSweepSpeed = false;  // writes to 0xE7 answer XE
  std::optional<int> refuseOif;   // this register of 0x65..0x6B answers XE
  // Lasers: how long the NOP pending flags stay up after switching on (0: settled at
  // once, which in-process tests rely on; lorvex-sim starts at 3000 ms).
  std::chrono::milliseconds pendingTime{0};
  bool refuseEnable = false;  // switching the output on answers XE
  // Lasers: how long the NOP pending flag stays up after a set (0: settled at once).
  std::chrono::milliseconds settleTime{0};
  // LXTR700: time per calibrated channel, and a table of this many channels at power-up.
  std::chrono::milliseconds calibratePace{300};
  int jumpTable = 0;
  // Lasers, firmware download: every Nth EAR word answers CP (0 = never) and holds the
  // laser for earCpTime; the init check keeps the NOP pending flag up for initCheckTime.
  int earCpEvery = 97;
  std::chrono::milliseconds earCpTime{15};
  std::chrono::milliseconds initCheckTime{1000};
  DownloadFault downloadFault{};
  // ICR board only.
  int boardVersion = 3;
  int pdBiasMv = 4159;  // photodiode bias (0xFD, selector 0xB406); 3300 marks class 40
  // Analog array only: its channels, 1..24.
  int aaChannels = 24;
};

// The registers every register device has: identity strings, the tuning
// set-points (0x30, 0x31, 0x34, 0x35, 0x36, 0x62), the OIF block, link
// registers; and the busy time, frame gap and NOP flags. Values only.
void defineCommonRegisters(RegisterDevice& d, const LaserConfig& cfg);
// Power range 0x50/0x51, frequency range 0x52..0x55, fine-tuning range 0x4F.
void defineRanges(RegisterDevice& d);

// `count` channels spread evenly over kJumpLow..kJumpHigh, in THz on the 0.1 GHz grid.
std::vector<double> spreadChannels(int count);

class LaserModel : public RegisterDevice {
 public:
  explicit LaserModel(const LaserConfig& cfg = {});

  // Run-time setup (stdin commands, tests); thread-safe.
  void setPendingTime(std::chrono::milliseconds t);
  void setSettleTime(std::chrono::milliseconds t);
  void setRefuseEnable(bool refuse);
  void setCalibratePace(std::chrono::milliseconds t);
  // The Silk Jump table in THz; an entry off the 190 THz base by -6..8 is what the
  // console keeps. Ends a running calibration.
  void setJumpTable(std::vector<double> thz);
  std::vector<double> jumpTable() const;

  // Firmware download: faults, timing and what the laser received. Thread-safe; the
  // state is as of the last request.
  void setDownloadFault(DownloadFault fault);
  void setEarCpEvery(int every);
  void setEarCpTime(std::chrono::milliseconds t);
  void setInitCheckTime(std::chrono::milliseconds t);
  DownloadState downloadState() const;
  std::size_t receivedWordCount() const;
  std::vector<std::uint16_t> receivedWords() const;
  // Images run so far, and the last one.
  int firmwareRuns() const;
  std::vector<std::uint16_t> lastImage() const;
  // The rate the laser talks at (9600 until a server or an IOCap write says otherwise).
  int baud() const;

 protected:
  int readValue(int reg, std::uint16_t stored, TimePoint now) override;
  std::optional<int> readSelected(int reg, std::uint16_t data, TimePoint now) override;
  bool allowWrite(int reg, std::uint16_t value) override;
  void changed(int reg) override;
  void written(int reg, std::uint16_t value, TimePoint now) override;
  void advance(TimePoint now) override;
  std::uint16_t pendingFlags(TimePoint now) override;
  std::optional<Outcome> command(int reg, std::uint16_t value, TimePoint now) override;
  bool silent() override { return download_.silent(); }
  void rateChanged(int baud) override;

 private:
  // IOCap as it reads at the current rate.
  std::uint16_t iocap() const;
  Outcome switchRate(std::uint16_t value);

  int drift(int amplitude, double periodSeconds, TimePoint now) const;
  // Channels a running calibration has finished by `now`.
  int channelsDone(TimePoint now) const;
  // The selected entry's byte k (0..7).
  int entryByte(int k) const;

  TimePoint origin_ = Clock::now();
  Family family_;
  int powerWobble_;
  int tempWobble_;
  int sweepLimit_;
  bool refuseSweepSpeed_;
  std::chrono::milliseconds pendingTime_{0};
  bool refuseEnable_ = false;
  std::chrono::milliseconds calibratePace_{1};
  std::optional<TimePoint> pendingUntil_;  // the output is settling until then
  std::chrono::milliseconds settleTime_{0};
  std::optional<TimePoint> settleUntil_;  // the last set is settling until then
  std::vector<double> table_;             // Silk Jump entries, THz
  int selected_ = 0;
  // A running calibration: its channel count and start.
  int calibrateTotal_ = 0;
  std::optional<TimePoint> calibrateStart_;
  FirmwareDownload download_;
  int baud_ = laser::kRateCodes[0];
};

}  // namespace sim
