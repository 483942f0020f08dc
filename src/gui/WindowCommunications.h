#pragma once
// The Communication tab: the newest register exchanges of the packet ring, one grid
// row each, every frame word split into its fields, and a plain-words line beside.
// The rows are redrawn when the tab's notebook changes tab, never by a timer.

#include <array>
#include <map>
#include <string>

#include "TabModule.h"
#include "link/Frame.h"

namespace lorvex::gui {

class WindowCommunications : public TabModule {
 public:
  // Columns 0-4 the sent word, 5 the spacer, 6-10 the received word, 11 the line for the eye.
  static constexpr int kSlots = 12;
  using Row = std::array<QLabel*, kSlots>;

  explicit WindowCommunications(AppContext& ctx);

  void init(QTabWidget* notebook, bool active) override;

  // Redraws the exchange rows from the ring; GUI thread.
  void UpdateInfo();
  // Draws grid row `rowid` of `tab` for one exchange, replacing the cells an earlier
  // call drew there. `chassis`: the exchange went through a chassis (no checksum).
  void place_table_entry(QWidget* tab, int rowid, FrameWord sendpacket, FrameWord receivepacket, bool chassis = false,
                         const std::string& client = {});

  // For the window's tests: the cells of a drawn row (null if none).
  const Row* row(int rowid) const;

 private:
  void build(QWidget* page) override;
  void start() override;

  std::map<int, Row> tableentries_;
};

}  // namespace lorvex::gui
