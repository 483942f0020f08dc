#pragma once
// The names of the parameter store's keys. Each constant is spelt exactly like its key
// (odd spellings included), so one grep finds the constant and every literal use; a
// misspelt constant does not compile, where a misspelt literal silently reads no value.
// The store upper-cases keys, so the case written here is only for the reader.
//
// Keys formed at run time (a measurement's name, a Silk Jump entry index) are built by
// their owners from the prefixes below.
//
// Each note: kind (B boolean, I whole, R real, T text, L list of wholes), who writes, who reads.

namespace lorvex::keys {

// --- Run control: flags through which the GUI thread, button threads and loops talk ---

// B; start false, set true when the main window closes; every background loop ends on true.
inline constexpr char SHUTDOWN[] = "SHUTDOWN";
// B (spelt so); start true, DeviceIdentification false while it runs, GraphPolling around a
// reset; loops that talk to the device skip their reads while false.
inline constexpr char Interupts[] = "Interupts";
// B; graph tab, raw register commands, calibration, firmware download; GraphPolling pauses on true.
inline constexpr char DoNotTest[] = "DoNotTest";
// B; the FW Upgrade tab from an Upgrade press until its download has ended; the watchdog,
// ending a connection meanwhile, says that the download was cut short.
inline constexpr char FWDOWNLOAD[] = "FWDOWNLOAD";
// B, level request; WindowConnection sets, GraphPolling clears when served.
inline constexpr char STARTMEASUREMENT[] = "STARTMEASUREMENT";
// B, level request; graph tab and WindowConnection set, GraphPolling clears when served.
inline constexpr char STOPMEASUREMENT[] = "STOPMEASUREMENT";
// B, level request; WindowConnection sets, GraphPolling clears when served.
inline constexpr char RESETGRAPH[] = "RESETGRAPH";
// B; WindowDevice once its table is filled (false when hidden); WindowConnection waits on it.
inline constexpr char DEVICEPOPULATED[] = "DEVICEPOPULATED";
// B; WindowConnection while a register link is open; MainWindow, settings, Silk Jump.
inline constexpr char Connected[] = "Connected";
// T, stored without blanks; link, identification, version checks, measurements; the activity line.
inline constexpr char Message[] = "Message";

// --- Console identity and time origins ---

// T; start; menu bar label, VersionCheck.
inline constexpr char VERSION[] = "VERSION";
// T; start "0", DeviceIdentification; log file names.
inline constexpr char TimeStamp[] = "TimeStamp";
// R; start (speed of light for THz <-> nm); settings, LXAM1xx tab.
inline constexpr char FREQTOLAMBDA[] = "FREQTOLAMBDA";
// R, monotonic seconds; Measurements on a new set (communication log stores 0 if unset);
// origin of the series store, the data log and the communication log.
inline constexpr char sessiontime[] = "sessiontime";
// R, monotonic seconds; Measurements on a new set; origin of the Runtime column.
inline constexpr char runtime[] = "runtime";

// --- Configuration mirror: each file setting is stored under its name and under USER_ + name ---

// T prefix; Configuration.
inline constexpr char USER_[] = "USER_";
// T; Configuration, WindowConnection after a connection; serial port of the last connection.
inline constexpr char PORT[] = "PORT";
// T; Configuration (and the command line's port); WindowConnection preselects it.
inline constexpr char USER_PORT[] = "USER_PORT";
// T, a whole number of baud or empty; Configuration, the connect sequence after a connection
// to PORT: the rate its register link opened at, probed first when PORT opens again.
inline constexpr char BAUDRATE[] = "BAUDRATE";
// T; main from the command line's port; WindowConnection offers it even when the system does not.
inline constexpr char PORTOPTION[] = "PORTOPTION";
// T "TRUE"/"FALSE"; Configuration; the analog array tab's text size.
inline constexpr char FIXEDFONT[] = "FIXEDFONT";
// T, exactly "TRUE" adds the detail readings; Configuration; Measurements.
inline constexpr char DETAILLOG[] = "DETAILLOG";
// T; Configuration (file only) or lorvexctl; the chassis login.
inline constexpr char COBRITEPASSWORD[] = "COBRITEPASSWORD";
// T, FALSE, OFF, NO or 0 turns it off; Configuration; the session CSV beside the data log (LogSettings).
inline constexpr char CSVLOG[] = "CSVLOG";
// T, megabytes; Configuration (LORVEX_LOGSIZECAP first); the size past which the COMS, DATA
// and CSV logs go on in a new file (LogSettings).
inline constexpr char LOGSIZECAP[] = "LOGSIZECAP";

// --- Device identity, limits and capabilities: DeviceIdentification writes, WindowDevice shows ---

// T or "unknown"; identification.
inline constexpr char Manufacturer[] = "Manufacturer";
// T or "unknown"; identification, WindowConnection.
inline constexpr char Model[] = "Model";
// T or "unknown"; identification, log file names, WindowConnection.
inline constexpr char Serial[] = "Serial";
// T or "Could not Decode".
inline constexpr char Release[] = "Release";
// T, the FW field of the release text.
inline constexpr char Firmware[] = "Firmware";
// I, the TS field of the release text (0 if none); VersionCheck compares it.
inline constexpr char FWTimeStamp[] = "FWTimeStamp";
// T: LXTR700, LXTR600, ITLA, ICR, AnalogArray or Generic; read by most modules.
inline constexpr char DeviceType[] = "DeviceType";
// B; settings (hush buttons).
inline constexpr char HushAvailable[] = "HushAvailable";
// T "True"/"False": the device answers the OIF 1.3 registers. A point cannot be in a name.
inline constexpr char OIF1_3[] = "OIF1.3";
// I, 0.01 dBm; settings.
inline constexpr char OPSL[] = "OPSL";
inline constexpr char OPSH[] = "OPSH";
// I THz part, I 0.1 GHz part, R their sum in THz; settings use LFL and LFH.
inline constexpr char LFL1[] = "LFL1";
inline constexpr char LFL2[] = "LFL2";
inline constexpr char LFL[] = "LFL";
inline constexpr char LFH1[] = "LFH1";
inline constexpr char LFH2[] = "LFH2";
inline constexpr char LFH[] = "LFH";
// I, MHz; settings.
inline constexpr char FTFR[] = "FTFR";
// I, MHz, signed; identification's partial refresh; settings.
inline constexpr char FTF[] = "FTF";
// I, I, R: the set frequency in the form of the limits; settings use FCF.
inline constexpr char FCF1[] = "FCF1";
inline constexpr char FCF2[] = "FCF2";
inline constexpr char FCF[] = "FCF";
// I.
inline constexpr char Channel[] = "Channel";
// I, 0.01 dBm; settings.
inline constexpr char SetPower[] = "SetPower";
// I, 0.1 GHz.
inline constexpr char Grid[] = "Grid";
// B, I; settings: Silk Sweep offered, largest amplitude the probe got accepted.
inline constexpr char SilkSweepAllowed[] = "SilkSweepAllowed";
inline constexpr char SilkSweepRange[] = "SilkSweepRange";
// B, always false.
inline constexpr char SilkScanAllowed[] = "SilkScanAllowed";
// B; WindowConnection shows the Silk Jump tab.
inline constexpr char SilkJumpAllowed[] = "SilkJumpAllowed";
// B, capability probes.
inline constexpr char SilkMeasurement[] = "SilkMeasurement";
inline constexpr char AnalogOut[] = "AnalogOut";
// I (2 or more), R volts, I 20 or 40; the ICR tabs.
inline constexpr char ICRversion[] = "ICRversion";
inline constexpr char ICRPDvoltage[] = "ICRPDvoltage";
inline constexpr char ICRclass[] = "ICRclass";
// I (24), B; Measurements and the analog array tab.
inline constexpr char AAChannels[] = "AAChannels";
inline constexpr char AAVOA[] = "AAVOA";

// --- Online version checks: VersionCheck writes, WindowConnection reads ---

inline constexpr char GUICurrent[] = "GUICurrent";                // T
inline constexpr char GUIVersionCurrent[] = "GUIVersionCurrent";  // B
inline constexpr char GUIchecked[] = "GUIchecked";                // B
inline constexpr char GUILatest[] = "GUILatest";                  // L
inline constexpr char GUIChanges[] = "GUIChanges";                // T
inline constexpr char FWchecked[] = "FWchecked";                  // B
inline constexpr char FWVersionCurrent[] = "FWVersionCurrent";    // B
inline constexpr char FWLatest[] = "FWLatest";                    // I, or the text "0" after a failure
inline constexpr char FWChanges[] = "FWChanges";                  // T

// --- LXAM1xx text device: LXAM1xxIdentification writes, its tab reads ---

// T.
inline constexpr char Serialnumber[] = "Serialnumber";
inline constexpr char Partnumber[] = "Partnumber";
// R; the store starts them at 0 so that the tab reads numbers before identification.
inline constexpr char PowerMIN[] = "PowerMIN";
inline constexpr char PowerMAX[] = "PowerMAX";
inline constexpr char WavelengthMIN[] = "WavelengthMIN";
inline constexpr char WavelengthMAX[] = "WavelengthMAX";
inline constexpr char WavelengthActual[] = "WavelengthActual";
// I; the device's firmware stamp, and the newest offered (file or update page).
inline constexpr char FWVERSION[] = "FWVERSION";
inline constexpr char FWVERSIONACTUAL[] = "FWVERSIONACTUAL";
// B; WindowConnection: an LXAM1xx device is connected.
inline constexpr char LXAM1xx[] = "LXAM1xx";
// B (spelt so); identification done, the tab must refresh its fields.
inline constexpr char LXAM1xxOPENENED[] = "LXAM1xxOPENENED";
// B; the tab's data refresh is under way.
inline constexpr char DATAUPDATE[] = "DATAUPDATE";

// --- Chassis ---

// I, bit mask of slots 1 to 4 a DX chassis accepts; chassis link; lorvexctl.
inline constexpr char DXchannels[] = "DXchannels";

// --- Silk Jump table: the Silk Jump download writes, its tab reads ---

// I, or no value while no table has been read.
inline constexpr char SilkJump_Count[] = "SilkJump_Count";
// R prefix; the entry index follows as a whole number (SilkJump_Frequency_0, ...).
inline constexpr char SilkJump_Frequency_[] = "SilkJump_Frequency_";

}  // namespace lorvex::keys
