#include "WindowSweep.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "AppContext.h"
#include "GraphPlot.h"
#include "GraphToolbar.h"
#include "Style.h"
#include "session/ConnectionLogic.h"
#include "state/ParameterKeys.h"

namespace lorvex::gui {

namespace {

namespace sweep = session::sweep;

// Tells its owner each time the watched page is shown.
class ShowWatch : public QObject {
 public:
  ShowWatch(QObject* parent, std::function<void()> shown) : QObject(parent), shown_(std::move(shown)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && shown_) shown_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> shown_;
};

QLineEdit* entry(QWidget* page, const char* name, const char* text, int chars) {
  auto* e = new QLineEdit(QString::fromLatin1(text), page);
  e->setObjectName(QString::fromLatin1(name));
  e->setAlignment(Qt::AlignRight);
  e->setFixedWidth(Style::charsWidth(page->font(), chars) + 12);
  Style::setEntryValid(e, true);
  return e;
}

// The status's longest line, in characters: narrower than the page.
constexpr std::size_t kStatusWidth = 64;

int decimals(double resolution) { return std::max(0, static_cast<int>(std::lround(-std::log10(resolution)))); }

}  // namespace

WindowSweep::WindowSweep(AppContext& ctx) : WindowSweep(ctx, sweep::routerTransactions(ctx.router, "sweep"), {}) {}

WindowSweep::WindowSweep(AppContext& ctx, sweep::Transactions transactions, sweep::Engine::Timing timing)
    : TabModule(ctx, "Sweep", "Sweep"), transactions_(std::move(transactions)), timing_(timing), workers_(ctx) {
  run_ = std::make_unique<sweep::SweepRun>(
      transactions_, ctx_.parameters, ctx_.measurements, workers_.group(),
      workers_.sink<sweep::SweepReport>([this](const sweep::SweepReport& r) { apply(r); }), timing_);
}

WindowSweep::~WindowSweep() {
  // The step in flight ends the sweep; workers_ then waits for its thread.
  run_->stop();
}

void WindowSweep::build(QWidget* page) {
  page->setFont(Style::textFont(12));
  auto* grid = new QGridLayout(page);
  const auto label = [page, grid](const QString& text, int row, int column) {
    auto* l = new QLabel(text, page);
    grid->addWidget(l, row, column, Qt::AlignLeft);
    return l;
  };
  // Narrow enough to sit beside the left notebook as the Graph tab does: the unit once,
  // after the three entries.
  constexpr int kChars = 7;

  label("Sweep", 0, 0);
  mode_ = new QComboBox(page);
  mode_->setObjectName("sweep-mode");
  grid->addWidget(mode_, 0, 1, 1, 2, Qt::AlignLeft);
  label("Plot", 0, 3);
  reading_ = new QComboBox(page);
  reading_->setObjectName("sweep-reading");
  grid->addWidget(reading_, 0, 4, 1, 3, Qt::AlignLeft);

  label("Start", 1, 0);
  start_ = entry(page, "sweep-start", "", kChars);
  grid->addWidget(start_, 1, 1);
  label("Stop", 1, 2);
  stop_ = entry(page, "sweep-stop", "", kChars);
  grid->addWidget(stop_, 1, 3);
  label("Step", 1, 4);
  step_ = entry(page, "sweep-step", "", kChars);
  grid->addWidget(step_, 1, 5);
  unit_ = label("", 1, 6);
  unit_->setObjectName("sweep-unit");

  label("or list", 2, 0);
  list_ = new QLineEdit(page);
  list_->setObjectName("sweep-list");
  list_->setPlaceholderText("10, 10.5, 12: in place of start, stop, step");
  Style::setEntryValid(list_, true);
  grid->addWidget(list_, 2, 1, 1, 6);

  label("Dwell (ms)", 3, 0);
  dwell_ = entry(page, "sweep-dwell", "0", kChars);
  grid->addWidget(dwell_, 3, 1);
  label("Cycles", 3, 2);
  cycles_ = entry(page, "sweep-cycles", "1", kChars);
  grid->addWidget(cycles_, 3, 3);
  twoWay_ = new QCheckBox("Two-way", page);
  twoWay_->setObjectName("sweep-two-way");
  twoWay_->setToolTip("There and back: the far end once, the start again last");
  grid->addWidget(twoWay_, 3, 4, 1, 3, Qt::AlignLeft);

  startButton_ = new QPushButton("Start", page);
  startButton_->setObjectName("sweep-start-button");
  grid->addWidget(startButton_, 4, 0, 1, 2);
  stopButton_ = new QPushButton("Stop", page);
  stopButton_->setObjectName("sweep-stop-button");
  stopButton_->setToolTip("Ends the sweep after the step in flight");
  grid->addWidget(stopButton_, 4, 2, 1, 2);
  progress_ = new QLabel(page);
  progress_->setObjectName("sweep-progress");
  grid->addWidget(progress_, 4, 4, 1, 4, Qt::AlignLeft);
  // The progress line grows as the time left comes: it may not widen the page.
  progress_->setMinimumWidth(1);
  progress_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  status_ = new QLabel(page);
  status_->setObjectName("sweep-status");
  // Broken into lines by the tab (setStatus), not by the label: a word-wrapped label
  // makes the page's height follow its width, and such a page is laid out at its
  // preferred height, the plot's whole 500 pixels, scrolling in a lower notebook.
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid->addWidget(status_, 5, 0, 1, 8);

  plot_ = new GraphPlot(page);
  plot_->setObjectName("sweep-plot");
  plot_->setFrame(sweep::emptyFrame());
  plot_->setCsvText([this] { return sweep::csvText(head_, steps_); });
  grid->addWidget(plot_, 6, 0, 1, 8);
  grid->setRowStretch(6, 1);
  toolbar_ = new GraphToolbar(plot_, ctx_.chooseSaveFile, page, "sweep");
  toolbar_->setObjectName("sweep-toolbar");
  toolbar_->csvAction()->setToolTip("Write the sweep's steps, with every reading, to a CSV file");
  grid->addWidget(toolbar_, 7, 0, 1, 8);
  grid->setColumnStretch(7, 1);

  setRunning(false);
  connections_.push_back(QObject::connect(startButton_, &QPushButton::clicked, page, [this] { startSweep(); }));
  connections_.push_back(QObject::connect(stopButton_, &QPushButton::clicked, page, [this] { stopSweep(); }));
  connections_.push_back(QObject::connect(mode_, &QComboBox::currentIndexChanged, page, [this](int) { modeChosen(); }));
  connections_.push_back(QObject::connect(reading_, &QComboBox::currentIndexChanged, page, [this](int) {
    if (!refreshing_) redraw();
  }));
  showWatch_ = new ShowWatch(page, [this] { refresh(); });
  page->installEventFilter(showWatch_);
}

void WindowSweep::refresh() {
  if (!page_) return;
  refreshing_ = true;
  const auto& p = ctx_.parameters;
  // The modes: rebuilt only when the laser offers others, so the operator's choice stays.
  std::vector<std::string> names;
  for (sweep::Mode m : sweep::offeredModes(p)) names.push_back(sweep::info(m).name);
  std::vector<std::string> shown;
  for (int i = 0; i < mode_->count(); ++i) shown.push_back(mode_->itemData(i).toString().toStdString());
  if (names != shown) {
    const QString current = mode_->currentData().toString();
    mode_->clear();
    for (const std::string& name : names)
      mode_->addItem(QString::fromLatin1(sweep::info(*sweep::modeNamed(name)).caption), QString::fromStdString(name));
    const int keep = mode_->findData(current);
    mode_->setCurrentIndex(keep >= 0 ? keep : 0);
  }
  const std::vector<sweep::ReadingChoice> choices = sweep::readingChoices(p);
  if (choices != choices_) {
    const QString current = reading_->currentData().toString();
    choices_ = choices;
    reading_->clear();
    for (const auto& c : choices_)
      reading_->addItem(QString::fromStdString(sweep::axisTitle(c.caption, c.unit)), QString::fromStdString(c.key));
    int keep = reading_->findData(current);
    if (keep < 0) keep = reading_->findData(QStringLiteral("power"));
    reading_->setCurrentIndex(std::max(keep, 0));
  }
  refreshing_ = false;
  modeChosen();
  redraw();
}

void WindowSweep::modeChosen() {
  if (refreshing_) return;
  const auto mode = sweep::modeNamed(mode_->currentData().toString().toStdString());
  if (!mode) return;
  const sweep::ModeInfo& m = sweep::info(*mode);
  unit_->setText(QString::fromLatin1(m.unit));
  plot_->setCoordinateDecimals(decimals(m.resolution), 3);
  // Another mode (or another laser's): its own range; the same one keeps what was typed.
  const std::string filled = std::string(m.name) + "@" + ctx_.parameters.Get_Parameter(keys::Serial).toString();
  if (filled == filledFor_) return;
  filledFor_ = filled;
  const sweep::Range range = sweep::defaultRange(*mode, ctx_.parameters);
  start_->setText(QString::fromStdString(range.start));
  stop_->setText(QString::fromStdString(range.stop));
  step_->setText(QString::fromStdString(range.step));
}

void WindowSweep::setRunning(bool running) {
  running_ = running;
  startButton_->setEnabled(!running);
  stopButton_->setEnabled(running);
  for (QWidget* w : std::initializer_list<QWidget*>{mode_, start_, stop_, step_, list_, dwell_, cycles_, twoWay_})
    w->setEnabled(!running);
}

void WindowSweep::setStatus(const std::string& text) {
  status_->setText(QString::fromStdString(session::connection::wrapAtBlanks(text, kStatusWidth)));
}

void WindowSweep::startSweep() {
  if (running_) return;
  sweep::Fields fields;
  fields.mode = mode_->currentData().toString().toStdString();
  fields.start = start_->text().toStdString();
  fields.stop = stop_->text().toStdString();
  fields.step = step_->text().toStdString();
  fields.list = list_->text().toStdString();
  fields.dwell = dwell_->text().toStdString();
  fields.cycles = cycles_->text().toStdString();
  fields.twoWay = twoWay_->isChecked();
  const sweep::PlanFromFields planned = sweep::planFromFields(fields, ctx_.parameters);
  if (!planned.plan) return setStatus("Not started: " + planned.problem);
  if (!run_->claim()) return setStatus("Not started: a sweep runs already");
  setRunning(true);
  setStatus("Starting");
  const std::string port = ctx_.parameters.Get_Parameter(keys::PORT).toString();
  workers_.start("Sweep", [this, plan = *planned.plan, port] { run_->run(plan, port); });
}

void WindowSweep::stopSweep() {
  if (!running_) return;
  run_->stop();
  setStatus("Stopping after the step in flight");
}

void WindowSweep::apply(const sweep::SweepReport& r) {
  if (!page_) return;
  bool draw = false;
  if (r.started) {
    plan_ = r.started->plan;
    head_ = r.started->head;
    steps_.clear();
    draw = true;
  }
  if (r.step) {
    steps_.push_back(*r.step);
    draw = true;
  }
  if (r.progress) progress_->setText(QString::fromStdString(*r.progress));
  if (r.status) setStatus(*r.status);
  if (r.running) setRunning(*r.running);
  if (draw) redraw();
}

void WindowSweep::redraw() {
  if (!page_) return;
  if (plan_.values.empty()) return plot_->setFrame(sweep::emptyFrame());
  const std::string key = reading_->currentData().toString().toStdString();
  const auto at = std::find(plan_.readings.begin(), plan_.readings.end(), key);
  sweep::ReadingChoice choice{key, reading_->currentText().toStdString(), ""};
  for (const auto& c : choices_)
    if (c.key == key) choice = c;
  const auto index = static_cast<std::size_t>(at - plan_.readings.begin());
  plot_->setFrame(sweep::sweepFrame(plan_, steps_, index, choice));
}

int WindowSweep::plotPoints() const { return plot_ ? static_cast<int>(plot_->frame().points.size()) : 0; }

}  // namespace lorvex::gui
