#pragma once
// Status codes and register numbers, used by name across the console.

namespace lorvex {

inline constexpr int ITLA_NOERROR = 0;
inline constexpr int ITLA_EXERROR = 1;
inline constexpr int ITLA_AEERROR = 2;
inline constexpr int ITLA_CPERROR = 3;
inline constexpr int ITLA_NRERROR = 4;  // defined for callers; a missing reply leaves 3
inline constexpr int ITLA_CSERROR = 5;
inline constexpr int ITLA_ERROR_SERPORT = 17;
inline constexpr int ITLA_ERROR_SERBAUD = 18;
inline constexpr int ITLA_ERROR_SCPI = 19;

// Link-opening codes carry bit 4.
inline constexpr int ITLA_LINKOPEN_BIT = 16;

const char* statusName(int status);

inline constexpr int REG_Nop = 0x00;
inline constexpr int REG_Mfgr = 0x02;
inline constexpr int REG_Model = 0x03;
inline constexpr int REG_Serial = 0x04;
inline constexpr int REG_Release = 0x06;
inline constexpr int REG_Gencfg = 0x08;
inline constexpr int REG_AeaEar = 0x0B;
inline constexpr int REG_Iocap = 0x0D;
inline constexpr int REG_Ear = 0x10;
inline constexpr int REG_Dlconfig = 0x14;
inline constexpr int REG_Dlstatus = 0x15;
inline constexpr int REG_StatusF = 0x20;  // fatal status bits
inline constexpr int REG_StatusW = 0x21;  // warning status bits
inline constexpr int REG_Channel = 0x30;
inline constexpr int REG_Power = 0x31;
inline constexpr int REG_Resena = 0x32;
inline constexpr int REG_Grid = 0x34;
inline constexpr int REG_Fcf1 = 0x35;
inline constexpr int REG_Fcf2 = 0x36;
inline constexpr int REG_Lf1 = 0x40;
inline constexpr int REG_Lf2 = 0x41;
inline constexpr int REG_Oop = 0x42;
inline constexpr int REG_Ctemp = 0x43;
inline constexpr int REG_Ftfr = 0x4F;
inline constexpr int REG_Opsl = 0x50;
inline constexpr int REG_Opsh = 0x51;
inline constexpr int REG_Lfl1 = 0x52;
inline constexpr int REG_Lfl2 = 0x53;
inline constexpr int REG_Lfh1 = 0x54;
inline constexpr int REG_Lfh2 = 0x55;
inline constexpr int REG_Currents = 0x57;
inline constexpr int REG_Temps = 0x58;
inline constexpr int REG_Ftf = 0x62;

// The OIF 1.3 additions; identification reads the whole run to judge compliance.
inline constexpr int REG_ChannelH = 0x65;
inline constexpr int REG_Grid2 = 0x66;
inline constexpr int REG_Fcf3 = 0x67;
inline constexpr int REG_Lf3 = 0x68;
inline constexpr int REG_Lfl3 = 0x69;
inline constexpr int REG_Lfh3 = 0x6A;
inline constexpr int REG_Lgrid2 = 0x6B;

inline constexpr int REG_Mode = 0x90;
inline constexpr int REG_Ssweepamp = 0xE4;
inline constexpr int REG_Sscanamp = 0xE4;
inline constexpr int REG_Ssweepsena = 0xE5;
inline constexpr int REG_Sscanon = 0xE5;
inline constexpr int REG_Ssweepon = 0xE5;
inline constexpr int REG_Ssweepoffset = 0xE6;
inline constexpr int REG_Sscanoffset = 0xE6;
inline constexpr int REG_Sjumpoffset = 0xE6;
inline constexpr int REG_SjumpTHz = 0xEA;
inline constexpr int REG_SjumpGHz = 0xEB;
inline constexpr int REG_SjumpSled = 0xEC;
inline constexpr int REG_Sjumpon = 0xED;
inline constexpr int REG_Sscansled = 0xF0;
inline constexpr int REG_Sscanf1 = 0xF1;
inline constexpr int REG_Sscanf2 = 0xF2;

// Lorvex laser extensions. Identification probes these two: a refusal means the feature is absent.
inline constexpr int REG_Silkmeasure = 0x93;
inline constexpr int REG_Analogout = 0x94;
inline constexpr int REG_Ssweepspeed = 0xE7;
inline constexpr int REG_Ssweeptrigger = 0xE8;
// Silk Jump table: write 0x4000 + n to select entry n, 1 to jump; read 0x8000 + k for byte k.
inline constexpr int REG_Sjumpenable = 0xD0;
inline constexpr int REG_Sjumpcal = 0xD2;  // write N to calibrate N channels, 0 to stop
inline constexpr int SJUMP_SELECT = 0x4000;
inline constexpr int SJUMP_BYTE = 0x8000;
inline constexpr int SJUMP_CALIBRATING = 0x8000;  // bit of REG_Sjumpcal while it runs

// Detail register: the data word selects what it answers.
inline constexpr int REG_Debug = 0xFD;
inline constexpr int DEBUG_IcrPdVoltage = 0xB406;  // ICR photodiode bias, mV

// ICR control board. Per-channel registers take the channel in the data word's top nibble.
inline constexpr int ICR_CHANNEL_STEP = 0x1000;  // data = channel x step
inline constexpr int REG_IcrTiaEnable = 0x80;
inline constexpr int REG_IcrPdCurrent = 0x82;  // 0.001 mA, per photodiode channel
inline constexpr int REG_IcrAgc = 0x83;
inline constexpr int REG_IcrOutAdj = 0x84;  // per lane
inline constexpr int REG_IcrGain = 0x85;    // per lane
inline constexpr int REG_IcrShutdown = 0x86;
inline constexpr int REG_IcrPeak = 0x87;        // 0.001 V, per lane
inline constexpr int REG_IcrVoa = 0x88;         // 0.01 V
inline constexpr int REG_IcrTiaCurrent = 0x89;  // 0.01 mA; the lane index is not shifted
inline constexpr int REG_IcrPeaking = 0x8A;
inline constexpr int REG_IcrPdRange = 0x9A;  // per photodiode channel
inline constexpr int REG_IcrVersion = 0x9F;

// Analog array. The VOA registers address the channel last written to REG_Channel.
inline constexpr int REG_AaPower = 0x70;        // 0.01 dBm signed; the channel is the data word
inline constexpr int REG_AaVoaMode = 0x71;      // 1 constant power, 0 constant absorption
inline constexpr int REG_AaAbsorption = 0x72;   // 0.01 dB
inline constexpr int REG_AaPowerTarget = 0x73;  // 0.01 dBm signed

}  // namespace lorvex
