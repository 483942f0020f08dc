/*
 * Lays out a one-request form and routes both ways of sending to a single handler. build() fills
 * the two lists from the session tables, and SendCommand() later reads the chosen entries back as
 * text, so the wording in the lists is also the input to command_. The exchange itself is left to
 * command_, which answers with four texts, one for each output field. SendCommand() needs the
 * widgets that build() creates, because their pointers are null until then.
 */
#include "WindowCLI.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include "AppContext.h"
#include "Style.h"
#include "WrappingLabel.h"

namespace lorvex::gui {

namespace {

constexpr int kFieldChars = 12;  // a frame word and a little room

}  // namespace

WindowCLI::WindowCLI(AppContext& ctx) : WindowCLI(ctx, kPollWait) {}

WindowCLI::WindowCLI(AppContext& ctx, std::chrono::milliseconds pollWait)
    : TabModule(ctx, "CLI", "CLI"), command_(ctx.router, ctx.pollingPause, pollWait) {}

void WindowCLI::build(QWidget* page) {
  auto* grid = Style::pageGrid(page, Qt::AlignTop | Qt::AlignLeft, {0, 4, 6, 8, 9}, 40);

  grid->addWidget(new QLabel("Register", page), 1, 0);
  grid->addWidget(new QLabel("Data", page), 1, 1);
  grid->addWidget(new QLabel("Read \\ Write", page), 1, 2);

  // Named, since their headings stand above them rather than beside them.
  register_ = new QComboBox(page);
  register_->setObjectName("cli-register");
  for (const char* entry : session::kRegisterList) register_->addItem(QString::fromLatin1(entry));
  register_->setCurrentIndex(0);
  grid->addWidget(register_, 2, 0);

  data_ = new QLineEdit(page);
  data_->setObjectName("cli-data");
  // textChanged fires only on a change, so the empty entry's starting state is set by hand.
  Style::setEntryValid(data_, true);
  // Empty text counts as valid here, and other text must parse with session::dataOf. The result
  // only changes the entry's look: Send stays enabled, and SendCommand() passes the text on as
  // typed.
  connections_.push_back(QObject::connect(data_, &QLineEdit::textChanged, data_, [e = data_](const QString& text) {
    Style::setEntryValid(e, text.isEmpty() || session::dataOf(text.toStdString()).has_value());
  }));
  // Enter sends, as the button does.
  connections_.push_back(QObject::connect(data_, &QLineEdit::returnPressed, page, [this] { SendCommand(); }));
  grid->addWidget(data_, 2, 1);

  direction_ = new QComboBox(page);
  direction_->setObjectName("cli-direction");
  for (const char* entry : session::kDirectionList) direction_->addItem(QString::fromLatin1(entry));
  direction_->setCurrentIndex(0);
  grid->addWidget(direction_, 2, 2);

  send_ = new QPushButton("Send", page);
  connections_.push_back(QObject::connect(send_, &QPushButton::clicked, page, [this] { SendCommand(); }));
  grid->addWidget(send_, 3, 0, 1, 3);

  // The caption spans columns 0 and 1 and the value sits in column 2. Returning the value lets
  // each call create, place and store a field in one step.
  const auto field = [page, grid](const char* caption, const char* name, int row, QLabel* value) {
    auto* label = new QLabel(caption, page);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(label, row, 0, 1, 2);
    value->setObjectName(name);
    Style::makeSunken(value, kFieldChars);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(value, row, 2);
    return value;
  };
  // The result keeps its width and breaks a longer text (a refusal, an AEA string) into
  // lines, so that no result widens the column and squeezes the entries above it.
  result_ = field("Return message", "cli-result", 5, new WrappingLabel(QString(), page));
  // Fixing the width at the current minimum also caps the maximum, so this must follow field(),
  // which styles the label through makeSunken.
  result_->setFixedWidth(result_->minimumWidth());
  status_ = field("Error message", "cli-status", 7, new QLabel(page));
  sent_ = field("Bytes sent", "cli-sent", 10, new QLabel(page));
  received_ = field("Bytes received", "cli-received", 11, new QLabel(page));
  remoteNotice_ = std::make_unique<RemoteLockNotice>(ctx_, page, grid, 12, 3);
}

void WindowCLI::SendCommand() {
  // Blocks until the request ends, so the fields show the previous result until then.
  const session::CommandScreen s = command_.SendCommand(
      register_->currentText().toStdString(), data_->text().toStdString(), direction_->currentText().toStdString());
  result_->setText(QString::fromStdString(s.result));
  status_->setText(QString::fromStdString(s.status));
  sent_->setText(QString::fromStdString(s.sent));
  received_->setText(QString::fromStdString(s.received));
}

}  // namespace lorvex::gui
