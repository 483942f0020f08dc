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
#include <functional>

#include "AppContext.h"
#include "Style.h"
#include "link/NumberText.h"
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
  const std::string t = text.toStdString();
  const auto word = mode == AaMode::Power ? session::aaPowerTargetWord(t) : session::aaAbsorptionWord(t);
  return word.status == session::AaTarget::Ok;
}

}  // namespace

// What the logic reports, handed to the GUI thread in order (also from the GUI
// thread itself, so that a button and a loop pass apply the same way).
class WindowAnalogArray::View : public session::AnalogArrayView {
 public:
  explicit View(WindowAnalogArray& tab) : tab_(tab) {}

  void showSlots(int shown) override {
    post([shown](WindowAnalogArray& t) {
      t.measureTarget();
      t.showSlots(shown);
    });
  }
  void fitRows(int channels) override {
    // The rows are laid out by the toolkit on the GUI thread; the shrinking measures
    // them there, after this pause and behind the changes posted before it.
    if (!tab_.workers_.rest(tab_.timing_.settle)) return;
    post([channels](WindowAnalogArray& t) { t.shrinkText(channels); });
  }
  void hideVoaControls() override {
    post([](WindowAnalogArray& t) { t.hideVoaControls(); });
  }
  void showPlotChoices(const std::vector<std::string>& choices) override {
    post([choices](WindowAnalogArray& t) { t.showPlotChoices(choices); });
  }
  void showPower(int ch, const std::string& text) override {
    post([ch, text = fromStd(text)](WindowAnalogArray& t) { t.powerLabel(ch)->setText(text); });
  }
  void showMode(int ch, AaMode mode, const std::string& unit) override {
    post([ch, mode, unit = fromStd(unit)](WindowAnalogArray& t) { t.showMode(ch, mode, unit); });
  }
  void showTarget(int ch, AaMode mode, const std::string& text) override {
    post([ch, mode, text = fromStd(text)](WindowAnalogArray& t) {
      QLineEdit* entry = t.target(ch, mode);
      entry->setText(text);
      Style::setEntryValid(entry, true);
    });
  }
  void markTarget(int ch, AaMode mode, bool valid) override {
    post([ch, mode, valid](WindowAnalogArray& t) { Style::setEntryValid(t.target(ch, mode), valid); });
  }

 private:
  void post(std::function<void(WindowAnalogArray&)> change) {
    tab_.workers_.post([&tab = tab_, change = std::move(change)] { change(tab); });
  }
  WindowAnalogArray& tab_;
};

std::array<QWidget*, 7> WindowAnalogArray::Slot::all() const {
  return {name, power, mode, powerTarget, absorptionTarget, unit, update};
}

WindowAnalogArray::WindowAnalogArray(AppContext& ctx) : WindowAnalogArray(ctx, ctx.router, Timing{}) {}

WindowAnalogArray::WindowAnalogArray(AppContext& ctx, RegisterLink& link, Timing timing)
    : TabModule(ctx, "AnalogArray", "AnalogArray"), link_(link), timing_(timing), workers_(ctx) {
  view_ = std::make_unique<View>(*this);
  logic_ = std::make_unique<AnalogArrayLogic>(link_, ctx_.parameters, ctx_.measurements, *view_);
}

// Here, where View is complete.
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
    s.name = new QLabel(QString("Channel %1").arg(ch), rows_);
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
  if (!ok || !ctx_.hooks.set_graph_config) return;
  const session::AaGraphConfig config = logic_->plotConfig(ch);
  ctx_.hooks.set_graph_config(config.first, config.selected);
}

void WindowAnalogArray::change_mode(int ch) { logic_->change_mode(ch, modeButton(ch)->text().toStdString()); }

void WindowAnalogArray::update_value(int ch) {
  logic_->update_value(ch, powerTarget(ch)->text().toStdString(), absorptionTarget(ch)->text().toStdString());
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
  for (int ch = 0; ch < kSlots; ++ch)
    for (QWidget* w : slots_[at(ch)].all()) w->setVisible(ch < shown);
}

void WindowAnalogArray::shrinkText(int channels) {
  if (channels < 1 || !targetheight_) return;
  const auto spread = [this, channels] {
    // Lays the rows out now at their current text size, as the next paint would.
    grid_->invalidate();
    grid_->activate();
    return nameLabel(channels - 1)->geometry().top() - nameLabel(0)->geometry().top();
  };
  while (textsize_ > kSmallestText && spread() > *targetheight_) {
    --textsize_;
    const QFont font = Style::textFont(textsize_);
    for (int ch = 0; ch < channels; ++ch)
      for (QWidget* w : slots_[at(ch)].all()) w->setFont(font);
  }
}

void WindowAnalogArray::hideVoaControls() {
  for (const Slot& s : slots_)
    for (QWidget* w :
         {static_cast<QWidget*>(s.mode), static_cast<QWidget*>(s.powerTarget),
          static_cast<QWidget*>(s.absorptionTarget), static_cast<QWidget*>(s.unit), static_cast<QWidget*>(s.update)})
      w->setVisible(false);
}

void WindowAnalogArray::showPlotChoices(const std::vector<std::string>& choices) {
  plot_->clear();
  for (const std::string& choice : choices) plot_->addItem(fromStd(choice));
  if (!choices.empty()) plot_->setCurrentIndex(0);
}

void WindowAnalogArray::showMode(int ch, AaMode mode, const QString& unit) {
  const Slot& s = slots_[at(ch)];
  s.mode->setText(session::aaModeText(mode));
  s.powerTarget->setVisible(mode == AaMode::Power);
  s.absorptionTarget->setVisible(mode == AaMode::Absorption);
  s.unit->setText(unit);
}

}  // namespace lorvex::gui
