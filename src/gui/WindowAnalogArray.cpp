#include "WindowAnalogArray.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "AppContext.h"
#include "Style.h"
#include "link/NumberText.h"
#include "measurement/Channels.h"
#include "state/ParameterKeys.h"

namespace lorvex::gui {

namespace {

using session::AaMode;
using session::AnalogArrayLogic;

constexpr const char* kTerminating = "Terminating thread Analog-Array";
constexpr int kTextSize = 15;
constexpr int kFixedTextSize = 8;
constexpr double kRowsShare = 0.9;  // of the tab's height, for the channels' rows

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

QString named(const char* prefix, int ch) { return QString::fromLatin1(prefix) + QString::number(ch); }

// Entries show whether "Update" would take them as soon as they are edited.
bool takes(AaMode mode, const QString& text) {
  // Each mode has its own conversion with its own limits; only the status matters here and the
  // converted word is dropped.
  const std::string t = text.toStdString();
  const auto word = mode == AaMode::Power ? session::aaPowerTargetWord(t) : session::aaAbsorptionWord(t);
  return word.status == session::AaTarget::Ok;
}

}  // namespace

std::array<QWidget*, 7> WindowAnalogArray::Slot::all() const {
  return {name, power, mode, powerTarget, absorptionTarget, unit, update};
}

WindowAnalogArray::WindowAnalogArray(AppContext& ctx) : WindowAnalogArray(ctx, ctx.router, Timing{}) {}

WindowAnalogArray::WindowAnalogArray(AppContext& ctx, RegisterLink& link, Timing timing)
    : TabModule(ctx, "AnalogArray", "AnalogArray"), link_(link), timing_(timing), workers_(ctx) {
  // The rows are laid out by the toolkit on the GUI thread; the layout pass waits on the
  // loop's thread before the shrinking measures them there.
  logic_ = std::make_unique<AnalogArrayLogic>(
      link_, ctx_.parameters, ctx_.measurements,
      workers_.sink<session::AnalogArrayReport>([this](const session::AnalogArrayReport& r) { apply(r); }),
      [this] { return workers_.rest(timing_.settle); });
}

WindowAnalogArray::~WindowAnalogArray() = default;

void WindowAnalogArray::init(QTabWidget* notebook, bool active) {
  const std::optional<std::string> fixed = ctx_.configuration.get_config(keys::FIXEDFONT);
  textsize_ = fixed && numtext::upper(*fixed) == "TRUE" ? kFixedTextSize : kTextSize;
  TabModule::init(notebook, active);
}

void WindowAnalogArray::start() {
  workers_.loop(
      "Analog-Array", {timing_.startDelay, timing_.period}, [this] { updatevalues(); }, kTerminating);
}

void WindowAnalogArray::build(QWidget* page) {
  page->setFont(Style::textFont(textsize_));
  // The rows keep the height their text asks for, so that shrinking can measure them;
  // what does not fit the tab after that scrolls (the page asks for the rows' size).
  rows_ = new QWidget(page);
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->addWidget(rows_, 0, Qt::AlignTop | Qt::AlignLeft);
  grid_ = new QGridLayout(rows_);
  grid_->setSizeConstraint(QLayout::SetFixedSize);
  // The buttons and entries keep a height of their own whatever the text size: closer
  // rows let 24 channels fit a laptop's screen at a larger text.
  grid_->setVerticalSpacing(1);
  grid_->setAlignment(Qt::AlignTop | Qt::AlignLeft);

  auto* plotLabel = new QLabel("Plot channel", rows_);
  grid_->addWidget(plotLabel, 0, 0, 1, 4, Qt::AlignRight);
  plot_ = new QComboBox(rows_);
  plot_->setObjectName("aa-plot");
  for (int ch = 0; ch < session::kAaPlotWindow; ++ch) plot_->addItem(QString::number(ch));
  plot_->setCurrentIndex(0);
  grid_->addWidget(plot_, 0, 4);
  connections_.push_back(QObject::connect(plot_, &QComboBox::activated, page, [this] { set_graph_trace(); }));

  for (int ch = 0; ch < kSlots; ++ch) {
    Slot& s = slots_[at(ch)];
    const int row = ch + 1;
    s.name = new QLabel(fromStd(channels::analogArrayPower(ch).caption), rows_);
    s.name->setObjectName(named("aa-name-", ch));
    grid_->addWidget(s.name, row, 0);
    s.power = new QLabel(QString::asprintf("%.2f dBm", -50.0), rows_);
    s.power->setObjectName(named("aa-power-", ch));
    grid_->addWidget(s.power, row, 1);
    s.mode = new QPushButton(session::kAaInitialMode, rows_);
    s.mode->setObjectName(named("aa-mode-", ch));
    grid_->addWidget(s.mode, row, 2);
    s.powerTarget = new QLineEdit(rows_);
    s.powerTarget->setObjectName(named("aa-ptarget-", ch));
    grid_->addWidget(s.powerTarget, row, 3, Qt::AlignRight);
    s.absorptionTarget = new QLineEdit(rows_);
    s.absorptionTarget->setObjectName(named("aa-atarget-", ch));
    grid_->addWidget(s.absorptionTarget, row, 3, Qt::AlignRight);
    s.unit = new QLabel("dB ", rows_);
    s.unit->setObjectName(named("aa-unit-", ch));
    grid_->addWidget(s.unit, row, 4);
    s.update = new QPushButton("Update", rows_);
    s.update->setObjectName(named("aa-update-", ch));
    grid_->addWidget(s.update, row, 5);

    for (auto [entry, mode] : {std::pair{s.powerTarget, AaMode::Power}, {s.absorptionTarget, AaMode::Absorption}}) {
      Style::setEntryValid(entry, true);
      connections_.push_back(QObject::connect(entry, &QLineEdit::textEdited, page, [entry, mode](const QString& t) {
        Style::setEntryValid(entry, takes(mode, t));
      }));
    }
    connections_.push_back(QObject::connect(s.mode, &QPushButton::clicked, page, [this, ch] { change_mode(ch); }));
    connections_.push_back(QObject::connect(s.update, &QPushButton::clicked, page, [this, ch] { update_value(ch); }));
    for (QWidget* w : s.all()) w->setVisible(false);
  }
}

void WindowAnalogArray::updatevalues() { logic_->pass(ctx_.ui.state("AnalogArray")); }

void WindowAnalogArray::set_graph_trace() {
  bool ok = false;
  const int ch = plot_->currentText().toInt(&ok);
  // An empty list gives an empty text, which is no number, and the graph's hook may not be set;
  // either way nothing happens.
  if (!ok || !ctx_.hooks.set_graph_config) return;
  const session::AaGraphConfig config = logic_->plotConfig(ch);
  ctx_.hooks.set_graph_config(config.first, config.selected);
}

// The button's caption is what tells the logic the present mode, so it must stay one of the mode
// texts.
void WindowAnalogArray::change_mode(int ch) { logic_->change_mode(ch, modeButton(ch)->text().toStdString()); }

void WindowAnalogArray::update_value(int ch) {
  // Both texts are handed over, whichever entry is shown.
  logic_->update_value(ch, powerTarget(ch)->text().toStdString(), absorptionTarget(ch)->text().toStdString());
}

void WindowAnalogArray::apply(const session::AnalogArrayReport& r) {
  if (r.slotsShown) {
    measureTarget();
    showSlots(*r.slotsShown);
  }
  if (r.fitRows) shrinkText(*r.fitRows);
  if (r.hideVoaControls) hideVoaControls();
  if (r.plotChoices) showPlotChoices(*r.plotChoices);
  for (int ch = 0; ch < kSlots; ++ch) applySlot(ch, r.rows[at(ch)]);
}

void WindowAnalogArray::applySlot(int ch, const session::AaSlotReport& r) {
  if (r.mode) {
    showMode(ch, *r.mode, fromStd(r.unit));
    QLineEdit* entry = target(ch, *r.mode);
    if (r.targetValid) Style::setEntryValid(entry, *r.targetValid);
    if (r.target) {
      entry->setText(fromStd(*r.target));
      Style::setEntryValid(entry, true);
    }
  }
  if (r.power) powerLabel(ch)->setText(fromStd(*r.power));
}

void WindowAnalogArray::measureTarget() {
  if (!targetheight_) targetheight_ = static_cast<int>(kRowsShare * shownHeight());
}

int WindowAnalogArray::shownHeight() const {
  // In a scroll area the page may be taller than the part of it on screen.
  QWidget* parent = page_->parentWidget();
  if (parent && qobject_cast<QAbstractScrollArea*>(parent->parentWidget())) return parent->height();
  return page_->height();
}

void WindowAnalogArray::showSlots(int shown) {
  // With 8 shown, channels 0 to 7 appear. This reveals both stacked targets of a slot, so showMode
  // or hideVoaControls has to follow to settle them.
  for (int ch = 0; ch < kSlots; ++ch)
    for (QWidget* w : slots_[at(ch)].all()) w->setVisible(ch < shown);
}

void WindowAnalogArray::shrinkText(int channels) {
  // `channels` must not exceed kSlots, as it indexes the slots below.
  if (channels < 1 || !targetheight_) return;
  const auto spread = [this, channels] {
    // Lays the rows out now at their current text size, as the next paint would.
    grid_->invalidate();
    grid_->activate();
    // From the top of the first row to the top of the last, so a single channel gives 0 and is
    // never shrunk.
    return nameLabel(channels - 1)->geometry().top() - nameLabel(0)->geometry().top();
  };
  // With 24 channels and a target of 540, rows 26 pixels apart spread over 23 * 26 = 598 and
  // shrink; at 23 apart the spread is 529 and fits. The loop also ends at the smallest size,
  // fitting or not, and the size does not grow back.
  while (textsize_ > kSmallestText && spread() > *targetheight_) {
    --textsize_;
    const QFont font = Style::textFont(textsize_);
    for (int ch = 0; ch < channels; ++ch)
      for (QWidget* w : slots_[at(ch)].all()) w->setFont(font);
  }
}

void WindowAnalogArray::hideVoaControls() {
  // The name and power labels stay, as they need no VOA.
  for (const Slot& s : slots_)
    for (QWidget* w :
         {static_cast<QWidget*>(s.mode), static_cast<QWidget*>(s.powerTarget),
          static_cast<QWidget*>(s.absorptionTarget), static_cast<QWidget*>(s.unit), static_cast<QWidget*>(s.update)})
      w->setVisible(false);
}

void WindowAnalogArray::showPlotChoices(const std::vector<std::string>& choices) {
  plot_->clear();
  // set_graph_trace reads the picked text as a number, so a choice must be a plain channel number
  // to have an effect.
  for (const std::string& choice : choices) plot_->addItem(fromStd(choice));
  if (!choices.empty()) plot_->setCurrentIndex(0);
}

void WindowAnalogArray::showMode(int ch, AaMode mode, const QString& unit) {
  const Slot& s = slots_[at(ch)];
  // change_mode reads this caption back on the next click, so it must change together with the
  // entries.
  s.mode->setText(session::aaModeText(mode));
  s.powerTarget->setVisible(mode == AaMode::Power);
  s.absorptionTarget->setVisible(mode == AaMode::Absorption);
  s.unit->setText(unit);
}

}  // namespace lorvex::gui
