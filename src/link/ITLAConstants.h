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
inline constexpr int REG_Opsl = 0x50;
inline constexpr int REG_Opsh = 0x51;
inline constexpr int REG_Lfl1 = 0x52;
inline constexpr int REG_Lfl2 = 0x53;
inline constexpr int REG_Lfh1 = 0x54;
inline constexpr int REG_Lfh2 = 0x55;
inline constexpr int REG_Currents = 0x57;
inline constexpr int REG_Temps = 0x58;
inline constexpr int REG_Ftf = 0x62;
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

}  // namespace lorvex
