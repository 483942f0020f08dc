#pragma once
// The channels of each device family, one row per channel: the measurement's name (its
// series and its data log column), what the operator reads for it, where it is read and
// how its answer becomes a value, the graph's axis, and which boards have it. The
// measurement sets, the graph's rows, the tabs' rows and lorvexctl poll are built from
// these rows; code names a channel by its row, never by a name spelt again.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex::channels {

// Where a channel is read and how its answer becomes a value (see testITLA).
struct Reading {
  int reg = 0;
  int data = 0;
  double modifier = 1.0;
  bool isSigned = false;
  bool aea = false;  // an AEA string, whose 16-bit word `word` holds the value
  int word = 0;
  double min = -1000000000.0;
  double max = 1000000000.0;
};

// The graph's row for a channel: where it stands among its family's rows, and the
// rules of its y axis (see graph::DisplayRow).
struct GraphAxis {
  int position = 0;
  double span = 0;
  double step = 1;
  double lowest = 0;
  double highest = 0;
};

// Which boards of the family have a channel.
enum class Boards {
  All,
  DetailLog,         // laser: only while DETAILLOG is "TRUE"
  DetailLogOther,    // the same, on a laser other than an LXTR700
  DetailLogLxtr700,  // the same, on an LXTR700
  NotClass40,        // ICR: every board but class 40
};

// Every member has its default, so that a row names only what it has.
struct Channel {
  std::string key{};    // stable, for reading commands; unique among the rows of one set
  std::string name{};   // the measurement, its series and its data log column, as stored
  std::string label{};  // the graph's radio button
  std::string unit{};   // of the value labels
  Reading reading{};
  std::optional<GraphAxis> graph{};  // none: the graph does not offer it
  Boards boards = Boards::All;
  int index = 0;  // the board's channel or lane (ICR, analog array)
  // The tabs' rows.
  std::string caption{};    // the row's caption: "XIn", "PD Signal", "Channel 3"
  std::string shortName{};  // ICR: the channel in the widgets' object names ("icr-pd-Cath")
  std::string trace{};      // ICR: the trace list's choice
};

inline constexpr long long kIcrClass40 = 40;
inline constexpr int kIcrPhotodiodes = 9;  // channels 0..8; 8 is the cathode
inline constexpr int kIcrLanes = 4;        // XI, XQ, YI, YQ
inline constexpr int kAnalogArrayChannels = 24;

// The laser's rows in the set's order, each detail reading once per variant.
std::span<const Channel> laser();
// The ICR's rows in the graph's and the trace list's order: the photodiodes, the
// peaks per lane, the TIA currents per lane.
std::span<const Channel> icr();
// The analog array's power rows, channel 0 first.
std::span<const Channel> analogArray();
// The no-operation reading that closes every set (the laser's second row).
const Channel& nop();

// The rows by the board's numbering; a number outside the family is a programming
// fault (std::out_of_range).
const Channel& icrPhotodiode(int channel);
const Channel& icrPeak(int lane);
const Channel& icrTiaCurrent(int lane);
const Channel& analogArrayPower(int channel);
// A lane's name as its rows and the tab's lane controls carry it ("XI").
std::string_view icrLaneName(int lane);

bool inLaserSet(const Channel& row, bool detailLog, bool lxtr700);
// Whether a board of `icrClass` has the channel; a class not known has them all.
bool onIcrBoard(const Channel& row, std::optional<long long> icrClass);

// The rows each measurement set reads, in its order (the data log's columns).
std::vector<const Channel*> laserSet(bool detailLog, bool lxtr700);
std::vector<const Channel*> icrSet();
// The first `channels` power rows (0 to the family's 24), then NOP.
std::vector<const Channel*> analogArraySet(long long channels);

// The row of `set` with `key`; none when the set has no such row.
const Channel* find(const std::vector<const Channel*>& set, std::string_view key);

}  // namespace lorvex::channels
