/*
 * Lays out the value rows and colours each entry by whether its text is acceptable. A text change,
 * typed or set by the program, arrives through textChanged: the four linked rows go to handle(),
 * which may also rewrite the partner entry, and the other four go to check(). Limits are not
 * stored as numbers; both paths read them back from the minimum and maximum labels. setLabels()
 * therefore has to come before setEntryText() when new limits should decide the colour.
 */
#include "SettingsEntries.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QWidget>

#include "Style.h"
#include "session/SettingsUpdate.h"

namespace lorvex::gui {

namespace {

struct RowKind {
  const char* name;
  bool limits;  // min and max labels
};

// The order must be that of Row, since the constructor casts the index to Row and at() casts it
// back.
constexpr RowKind kRowKinds[SettingsEntries::kRows] = {
    {"Power (dBm)", true},
    {"Frequency (THz)", true},
    {"Wavelength (nm)", true},
    {"FTF (GHz)", true},
    {"FTF (nm)", true},
    {"Silk Sweep Range (GHz)", true},
    {"Silk Sweep Speed (GHz/sec)", true},
    {"Silk Sweep Trigger Config", false},
};

}  // namespace

SettingsEntries::SettingsEntries(QWidget* page, QGridLayout* grid, const Parameters& parameters)
    : parameters_(parameters) {
  // Columns 0 and 1 hold name and entry, so the headers take 2, 3 and 4, the columns the labels
  // below use.
  int column = 2;
  for (const char* header : {"Min Value", "Max Value", "Current"})
    grid->addWidget(new QLabel(header, page), 2, column++);

  for (int i = 0; i < kRows; ++i) {
    const int gridRow = kFirstGridRow + i;
    Widgets& w = rows_[static_cast<std::size_t>(i)];
    w.name = new QLabel(kRowKinds[i].name, page);
    grid->addWidget(w.name, gridRow, 0, Qt::AlignLeft);

    w.entry = new QLineEdit(page);
    w.entry->setAlignment(Qt::AlignRight);
    // Eight characters wide; the frame and its padding come on top.
    w.entry->setFixedWidth(Style::charsWidth(page->font(), 8) + 12);
    grid->addWidget(w.entry, gridRow, 1);
    setColour(static_cast<Row>(i), session::settings::Colour::Blue);

    // The trigger row keeps null min and max pointers, which setLabels(), check() and
    // setSilkSweepVisible() test for.
    if (kRowKinds[i].limits) {
      w.min = new QLabel(page);
      w.max = new QLabel(page);
      grid->addWidget(w.min, gridRow, 2);
      grid->addWidget(w.max, gridRow, 3);
    }
    w.current = new QLabel(page);
    grid->addWidget(w.current, gridRow, 4);
  }

  // The entry is the context object, so Qt drops the connection with it. The connections are kept
  // as well because the entries belong to the page and may outlive this object.
  const auto link = [&](Row row, void (SettingsEntries::*handler)()) {
    connections_.push_back(
        QObject::connect(entry(row), &QLineEdit::textChanged, entry(row), [this, handler] { (this->*handler)(); }));
  };
  link(Row::Frequency, &SettingsEntries::changefrequency);
  link(Row::Wavelength, &SettingsEntries::changewavelength);
  link(Row::FTF, &SettingsEntries::changeFTF);
  link(Row::FTFnm, &SettingsEntries::changeFTFnm);
  for (Row row : {Row::Power, Row::SweepRange, Row::SweepSpeed, Row::SweepTrigger})
    connections_.push_back(
        QObject::connect(entry(row), &QLineEdit::textChanged, entry(row), [this, row] { check(row); }));
}

// The handlers capture this; a text change after this point must not reach them.
SettingsEntries::~SettingsEntries() {
  for (const auto& c : connections_) QObject::disconnect(c);
}

void SettingsEntries::setLabels(Row row, const session::settings::RowTexts& texts) {
  const Widgets& w = at(row);
  if (w.min) w.min->setText(QString::fromStdString(texts.min));
  if (w.max) w.max->setText(QString::fromStdString(texts.max));
  w.current->setText(QString::fromStdString(texts.current));
}

void SettingsEntries::setEntryText(Row row, const std::string& text) {
  QLineEdit* e = entry(row);
  const QString q = QString::fromStdString(text);
  // QLineEdit emits textChanged only when the text differs, so equal text has to run its handler
  // through the switch below.
  if (e->text() != q) return e->setText(q);  // the change runs the handler
  switch (row) {
    case Row::Frequency:
      return changefrequency();
    case Row::Wavelength:
      return changewavelength();
    case Row::FTF:
      return changeFTF();
    case Row::FTFnm:
      return changeFTFnm();
    default:
      return check(row);
  }
}

std::string SettingsEntries::entryText(Row row) const { return entry(row)->text().toStdString(); }

// The colour is kept in the entry's palette alone; any text colour but the error colour counts as
// Blue.
session::settings::Colour SettingsEntries::colour(Row row) const {
  return entry(row)->palette().color(QPalette::Text) == Style::errorColour() ? session::settings::Colour::Red
                                                                             : session::settings::Colour::Blue;
}

void SettingsEntries::setColour(Row row, session::settings::Colour colour) {
  Style::setEntryValid(entry(row), colour == session::settings::Colour::Blue);
}

void SettingsEntries::setSilkSweepVisible(bool visible) {
  for (Row row : {Row::SweepRange, Row::SweepSpeed, Row::SweepTrigger}) {
    const Widgets& w = at(row);
    for (QWidget* widget : {static_cast<QWidget*>(w.name), static_cast<QWidget*>(w.entry), static_cast<QWidget*>(w.min),
                            static_cast<QWidget*>(w.max), static_cast<QWidget*>(w.current)})
      if (widget) widget->setVisible(visible);
  }
}

// A missing label counts as an empty limit text, as for the trigger row.
void SettingsEntries::check(Row row) {
  const Widgets& w = at(row);
  const auto text = [](const QLabel* label) { return label ? label->text().toStdString() : std::string(); };
  // Update writes the trigger only as a whole number.
  setColour(row, session::settings::entryColour(entryText(row), text(w.min), text(w.max), row == Row::SweepTrigger));
}

SettingsEntries::Row SettingsEntries::rowOf(session::settings::Entry entry) {
  switch (entry) {
    case session::settings::Entry::Frequency:
      return Row::Frequency;
    case session::settings::Entry::Power:
      return Row::Power;
    case session::settings::Entry::FTF:
      return Row::FTF;
    case session::settings::Entry::Range:
      return Row::SweepRange;
    case session::settings::Entry::Speed:
      return Row::SweepSpeed;
    case session::settings::Entry::Trigger:
      return Row::SweepTrigger;
  }
  return Row::Power;
}

SettingsEntries::Row SettingsEntries::rowOf(session::settings::Linked entry) {
  switch (entry) {
    case session::settings::Linked::Frequency:
      return Row::Frequency;
    case session::settings::Linked::Wavelength:
      return Row::Wavelength;
    case session::settings::Linked::FTF:
      return Row::FTF;
    case session::settings::Linked::FTFnm:
      return Row::FTFnm;
  }
  return Row::Frequency;
}

// Works out one linked entry and carries the result to its partner. A change in Frequency, for
// example, sets ignorechanges_ and may set the Wavelength text; that setText() emits textChanged
// at once, changewavelength() enters here again and returns at the flag. Without it the two could
// keep rewriting each other.
void SettingsEntries::handle(session::settings::Linked which) {
  if (ignorechanges_) return;
  ignorechanges_ = true;
  // Cleared on every way out, so the handlers keep working after any entry.
  struct Release {
    bool& flag;
    ~Release() { flag = false; }
  } release{ignorechanges_};

  const Row own = rowOf(which);
  const Row partner = rowOf(session::settings::partnerOf(which));
  setColour(own, session::settings::Colour::Blue);

  session::settings::HandlerInput in;
  in.own = entryText(own);
  // Dereferenced without a test: the four linked rows have limits in kRowKinds, and a linked row
  // without them would crash here.
  in.minLabel = at(own).min->text().toStdString();
  in.maxLabel = at(own).max->text().toStdString();
  if (which == session::settings::Linked::FTF) in.reference = entryText(Row::Frequency);
  if (which == session::settings::Linked::FTFnm) in.reference = entryText(Row::Wavelength);
  in.c = session::settings::freqToLambda(parameters_);

  const session::settings::HandlerResult r = session::settings::changeHandler(which, in);
  setColour(own, r.own);
  // The partner's own handler is held off, so its colour has to come from this result.
  if (r.partner) setColour(partner, *r.partner);
  if (r.partnerText) entry(partner)->setText(QString::fromStdString(*r.partnerText));
}

}  // namespace lorvex::gui
