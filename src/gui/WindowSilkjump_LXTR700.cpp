#include "WindowSilkjump_LXTR700.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>
#include <initializer_list>
#include <optional>

#include "AppContext.h"
#include "Style.h"
#include "state/ParameterKeys.h"

namespace lorvex::gui {

namespace {

using session::Visibility;

constexpr const char* kTerminating = "Terminating thread Silk Jump LXTR700";
// Line i of the table stands in grid row 9 + i. Rows 9 to 18 are free for it, ten lines between
// the spacers in rows 8 and 19; more lines would run into the spacer and the jump row at 20.
constexpr int kFirstTableRow = 9;

// Keep leaves the widgets as they are, so a pass with nothing to say about a row does not alter
// it.
void show(std::initializer_list<QWidget*> widgets, Visibility v) {
  if (v == Visibility::Keep) return;
  for (QWidget* w : widgets) w->setVisible(v == Visibility::Shown);
}

}  // namespace

WindowSilkjump_LXTR700::WindowSilkjump_LXTR700(AppContext& ctx) : WindowSilkjump_LXTR700(ctx, ctx.router, Timing{}) {}

WindowSilkjump_LXTR700::WindowSilkjump_LXTR700(AppContext& ctx, RegisterLink& link, Timing timing)
    : TabModule(ctx, "SilkJump", "SilkJumpLXTR700"), link_(link), timing_(timing), workers_(ctx) {
  report_ = workers_.sink<session::SilkJumpScreen>([this](const session::SilkJumpScreen& s) { apply(s); });
  actions_ = std::make_unique<session::SilkJumpActions>(link_, ctx_.parameters, ctx_.pollingPause, workers_.group(),
                                                        report_, session::SilkJumpActions::Timing{timing_.progress});
}

void WindowSilkjump_LXTR700::start() {
  workers_.loop(
      "Silkjump-status", {timing_.startDelay, timing_.period}, [this] { statusupdate(); }, kTerminating);
}

void WindowSilkjump_LXTR700::build(QWidget* page) {
  auto* grid = Style::pageGrid(page, Qt::AlignTop | Qt::AlignLeft, {1, 3, 5, 8, 19, 21}, 20);

  const auto entry = [page](const char* text) {
    auto* e = new QLineEdit(QString::fromLatin1(text), page);
    e->setAlignment(Qt::AlignRight);
    // Eight characters wide; the frame and its padding come on top.
    e->setFixedWidth(Style::charsWidth(page->font(), 8) + 12);
    Style::setEntryValid(e, true);
    return e;
  };
  const auto button = [this, page](const char* caption, void (WindowSilkjump_LXTR700::*action)()) {
    auto* b = new QPushButton(QString::fromLatin1(caption), page);
    connections_.push_back(QObject::connect(b, &QPushButton::clicked, page, [this, action] { (this->*action)(); }));
    return b;
  };
  // An entry turns red as soon as it holds no number it could send.
  const auto colourBy = [this](QLineEdit* e, std::optional<int> (*parse)(std::string_view)) {
    connections_.push_back(QObject::connect(e, &QLineEdit::textChanged, e, [e, parse](const QString& text) {
      Style::setEntryValid(e, parse(text.toStdString()).has_value());
    }));
  };

  countLabel_ = new QLabel("Number of channels", page);
  grid->addWidget(countLabel_, 2, 0);
  channelCount_ = entry("10");
  grid->addWidget(channelCount_, 2, 1);
  colourBy(channelCount_, session::channelCountEntry);
  calibrate_ = button("Calibrate", &WindowSilkjump_LXTR700::calibrate);
  grid->addWidget(calibrate_, 2, 3);
  stop_ = button("Stop Calibrate", &WindowSilkjump_LXTR700::calibratestop);
  grid->addWidget(stop_, 2, 0, 1, 3);
  stop_->hide();

  download_ = button("Download again", &WindowSilkjump_LXTR700::download);
  grid->addWidget(download_, 4, 0, 1, 3);

  status_ = new QLabel(page);
  grid->addWidget(status_, 6, 0, 1, 3);
  setStatus(session::kSilkJumpUnknown);

  startLabel_ = new QLabel("Start channel for display", page);
  grid->addWidget(startLabel_, 7, 0, 1, 2);
  startChannel_ = entry("0");
  grid->addWidget(startChannel_, 7, 3);
  colourBy(startChannel_, session::startChannelEntry);
  connections_.push_back(QObject::connect(startChannel_, &QLineEdit::textChanged, page, [this](const QString& text) {
    std::lock_guard lock(shownMutex_);
    shown_.startEntry = text.toStdString();
  }));

  for (int i = 0; i < session::kSilkJumpRows; ++i) {
    const auto at = static_cast<std::size_t>(i);
    channels_[at] = new QLabel(page);
    frequencies_[at] = new QLabel(page);
    grid->addWidget(channels_[at], kFirstTableRow + i, 1);
    grid->addWidget(frequencies_[at], kFirstTableRow + i, 2);
  }

  jump_ = button("jump", &WindowSilkjump_LXTR700::jump);
  grid->addWidget(jump_, 20, 0);
  jumpLabel_ = new QLabel("to channel", page);
  grid->addWidget(jumpLabel_, 20, 1);
  jumpChannel_ = entry("0");
  grid->addWidget(jumpChannel_, 20, 3);
  colourBy(jumpChannel_, session::jumpChannelEntry);

  std::lock_guard lock(shownMutex_);
  shown_.startEntry = startChannel_->text().toStdString();
}

// Changes the label and the copy in shown_ together; writing to status_ directly would leave the
// worker with an old text. For the GUI thread.
void WindowSilkjump_LXTR700::setStatus(const QString& text) {
  status_->setText(text);
  std::lock_guard lock(shownMutex_);
  shown_.status = text.toStdString();
}

// Returns a copy, so the mutex is free again while the pass runs and the GUI handlers do not wait
// for it.
session::SilkJumpShown WindowSilkjump_LXTR700::shown() const {
  std::lock_guard lock(shownMutex_);
  return shown_;
}

void WindowSilkjump_LXTR700::statusupdate() {
  session::SilkJumpScreen screen = session::silkJumpPass(link_, ctx_.parameters, shown(), actions_->heldStatus());
  if (screen != session::SilkJumpScreen{}) report_(std::move(screen));
}

void WindowSilkjump_LXTR700::apply(const session::SilkJumpScreen& s) {
  if (!page_) return;
  show({startLabel_, startChannel_}, s.startRow);
  if (s.status) setStatus(QString::fromStdString(*s.status));
  if (s.rows) {
    for (std::size_t i = 0; i < s.rows->size(); ++i) {
      channels_[i]->setText(QString::fromStdString((*s.rows)[i].channel));
      frequencies_[i]->setText(QString::fromStdString((*s.rows)[i].frequency));
    }
    std::lock_guard lock(shownMutex_);
    shown_.firstChannel = s.rows->front().channel;
    shown_.rowsFor = s.rowsFor;
  }
  show({jump_, jumpLabel_, jumpChannel_}, s.jumpRow);
  show({countLabel_, channelCount_, calibrate_}, s.calibrationRow);
  show({stop_}, s.stopCalibrate);
  show({download_}, s.downloadAgain);
}

void WindowSilkjump_LXTR700::calibrate() {
  const std::string count = channelCount_->text().toStdString();
  // Nothing is sent for a count that is not a whole number of channels.
  if (!session::channelCountEntry(count)) return Style::setEntryValid(channelCount_, false);
  // A press while a calibration or a download runs is refused, on the status label.
  workers_.start("Silkjump-calibrate", [this, count] { actions_->calibrate(count); });
}

// Has a worker of its own, so the stop does not have to wait for the calibration worker to finish.
void WindowSilkjump_LXTR700::calibratestop() {
  workers_.start("Silkjump-calibratestop", [this] { actions_->calibratestop(); });
}

void WindowSilkjump_LXTR700::download() {
  // A press while a download runs is refused (and said so): the two would mix entries.
  workers_.start("Silkjump-download", [this] { actions_->download(); });
}

void WindowSilkjump_LXTR700::jump() {
  const std::string channel = jumpChannel_->text().toStdString();
  // The red mark does not disable the button, so the text is checked again at the press. Without a
  // valid channel the entry is marked and no worker starts.
  if (!session::jumpChannelEntry(channel)) return Style::setEntryValid(jumpChannel_, false);
  // The text is captured by value, so typing after the press does not change this jump.
  workers_.start("Silkjump-jump", [this, channel] { actions_->jump(channel); });
}

}  // namespace lorvex::gui
