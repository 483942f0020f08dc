#pragma once
// The Settings tab's value rows: name, entry, minimum, maximum and current value,
// and the change handlers that keep frequency with wavelength and the two fine-tune
// entries in step. Everything here runs on the GUI thread.

#include <QMetaObject>
#include <array>
#include <string>
#include <vector>

#include "session/SettingsLogic.h"
#include "session/SettingsUpdate.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QWidget;

namespace lorvex {
class Parameters;
}

namespace lorvex::gui {

class SettingsEntries {
 public:
  enum class Row { Power, Frequency, Wavelength, FTF, FTFnm, SweepRange, SweepSpeed, SweepTrigger };
  static constexpr int kRows = 8;
  // Grid row of the first value row; the others follow in the order of Row.
  static constexpr int kFirstGridRow = 3;

  // Builds the header row and the value rows into `grid` of `page`.
  SettingsEntries(QWidget* page, QGridLayout* grid, const Parameters& parameters);
  ~SettingsEntries();
  SettingsEntries(const SettingsEntries&) = delete;
  SettingsEntries& operator=(const SettingsEntries&) = delete;

  QLineEdit* entry(Row row) const { return at(row).entry; }
  QLabel* nameLabel(Row row) const { return at(row).name; }
  // Null where the row has no such label (the trigger row has only a current label).
  QLabel* minLabel(Row row) const { return at(row).min; }
  QLabel* maxLabel(Row row) const { return at(row).max; }
  QLabel* currentLabel(Row row) const { return at(row).current; }

  void setLabels(Row row, const session::settings::RowTexts& texts);
  // Sets an entry as the program does; a linked entry's handler runs even when the text
  // is already there, so colours follow new limits.
  void setEntryText(Row row, const std::string& text);
  std::string entryText(Row row) const;
  session::settings::Colour colour(Row row) const;
  // Update could not write what `row` holds: it turns red.
  void markRefused(Row row) { setColour(row, session::settings::Colour::Red); }
  static Row rowOf(session::settings::Entry entry);
  // Shows or hides the three Silk Sweep rows, keeping their cells.
  void setSilkSweepVisible(bool visible);

  // The change handlers of the linked entries.
  void changefrequency() { handle(session::settings::Linked::Frequency); }
  void changewavelength() { handle(session::settings::Linked::Wavelength); }
  void changeFTF() { handle(session::settings::Linked::FTF); }
  void changeFTFnm() { handle(session::settings::Linked::FTFnm); }

 private:
  struct Widgets {
    QLabel* name = nullptr;
    QLineEdit* entry = nullptr;
    QLabel* min = nullptr;
    QLabel* max = nullptr;
    QLabel* current = nullptr;
  };
  const Widgets& at(Row row) const { return rows_[static_cast<std::size_t>(row)]; }
  static Row rowOf(session::settings::Linked entry);
  void handle(session::settings::Linked entry);
  // The colour of an entry without a partner, as its text and limits give it.
  void check(Row row);
  void setColour(Row row, session::settings::Colour colour);

  const Parameters& parameters_;
  std::array<Widgets, kRows> rows_{};
  // Keeps a handler's own write to the partner entry from running the partner's handler.
  bool ignorechanges_ = false;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace lorvex::gui
