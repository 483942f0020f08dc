// The hook's generic widget commands over a small form: which widget each one finds
// (shown, enabled, unique; by caption, label or name), the signals its action sends,
// the error for every way of not finding one, and the stable `texts` listing.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Style.h"
#include "WidgetFinder.h"

using lorvex::gui::widgets::command;
using lorvex::gui::widgets::Page;

namespace {

// Two pages as the two notebooks show them. Every action a handler would see is
// written to `events`.
struct Form {
  QWidget left;
  QWidget right;
  std::vector<std::string> events;

  QLineEdit* frequency = new QLineEdit(&left);
  QComboBox* port = new QComboBox(&left);
  QLabel* portShown = new QLabel(QStringLiteral("/dev/ttyUSB0"), &left);
  QLineEdit* powerHidden = new QLineEdit(&left);
  QSpinBox* power = new QSpinBox(&left);
  QComboBox* mode = new QComboBox(&left);
  QCheckBox* log = new QCheckBox(QStringLiteral("Log data"), &left);
  QRadioButton* a = new QRadioButton(QStringLiteral("A"), &left);
  QRadioButton* b = new QRadioButton(QStringLiteral("B"), &left);

  Form() {
    auto* grid = new QGridLayout(&left);
    const auto label = [&](const char* text, int row, int column = 0) {
      auto* l = new QLabel(QString::fromUtf8(text), &left);
      grid->addWidget(l, row, column);
      return l;
    };
    const auto button = [&](const char* text, int row, int column) {
      auto* pb = new QPushButton(QString::fromUtf8(text), &left);
      grid->addWidget(pb, row, column);
      QObject::connect(pb, &QPushButton::clicked, [this, pb] { record("clicked " + pb->text().toStdString()); });
      return pb;
    };

    label("Frequency", 0);
    grid->addWidget(frequency, 0, 2);
    button("Apply", 0, 3);
    frequency->setObjectName(QStringLiteral("frequency"));
    watch(frequency, "frequency");

    label("Input port", 1);
    port->setObjectName(QStringLiteral("portMenu"));
    port->setEditable(true);
    port->setInsertPolicy(QComboBox::NoInsert);
    port->addItem(QStringLiteral("/dev/ttyS0  -  built in"), QStringLiteral("/dev/ttyS0"));
    port->addItem(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB0"));
    // The cell holds the menu and the label shown while connected, in turn.
    grid->addWidget(port, 1, 1);
    grid->addWidget(portShown, 1, 1);
    portShown->hide();
    watch(port->lineEdit(), "port");
    watchMenu(port, "port");

    // The nearer entry is hidden: the one shown further right is meant.
    label("Power level", 2);
    grid->addWidget(powerHidden, 2, 1);
    powerHidden->hide();
    grid->addWidget(power, 2, 2);
    QObject::connect(power, &QSpinBox::editingFinished, [this] { record("editingFinished power"); });

    label("Mode", 3);
    mode->setObjectName(QStringLiteral("modeMenu"));
    mode->addItems({QStringLiteral("Fast"), QStringLiteral("Slow")});
    grid->addWidget(mode, 3, 1);
    watchMenu(mode, "mode");

    label("Twice", 4);
    label("Twice", 5);
    label("Orphan", 6);
    label("Gone", 7)->hide();
    grid->addWidget(new QLineEdit(&left), 7, 1);

    label("Locked", 11);
    auto* locked = new QLineEdit(&left);
    locked->setEnabled(false);
    grid->addWidget(locked, 11, 1);
    label("Fixed", 12);
    auto* fixed = new QLineEdit(&left);
    fixed->setReadOnly(true);
    grid->addWidget(fixed, 12, 1);

    button("Start", 8, 0)->hide();
    button("Stop", 8, 1)->setEnabled(false);
    button("Save", 8, 2);
    button("Set\nwavelength", 8, 3);
    button("&Help", 9, 0);
    // Connect and Disconnect share a cell; one of them is shown.
    button("Connect", 9, 1);
    button("Connect", 9, 1)->hide();

    // Check boxes and radio buttons in a row of their own.
    auto* row = new QHBoxLayout;
    grid->addLayout(row, 10, 0, 1, 4);
    for (QAbstractButton* box : std::initializer_list<QAbstractButton*>{log, a, b}) {
      row->addWidget(box);
      QObject::connect(box, &QAbstractButton::toggled, [this, box](bool on) {
        record("toggled " + box->text().toStdString() + (on ? " on" : " off"));
      });
    }
    a->setChecked(true);

    // The other notebook's page: another Save makes that caption ambiguous.
    auto* other = new QHBoxLayout(&right);
    auto* save = new QPushButton(QStringLiteral("Save"), &right);
    other->addWidget(save);
    events.clear();
  }

  std::vector<Page> pages() { return {{QStringLiteral("Left"), &left}, {QStringLiteral("Right"), &right}}; }

  void record(const std::string& event) { events.push_back(event); }
  void watch(QLineEdit* entry, const std::string& name) {
    QObject::connect(entry, &QLineEdit::textEdited,
                     [this, name](const QString& t) { record("textEdited " + name + " " + t.toStdString()); });
    QObject::connect(entry, &QLineEdit::returnPressed, [this, name] { record("returnPressed " + name); });
    QObject::connect(entry, &QLineEdit::editingFinished, [this, name] { record("editingFinished " + name); });
  }
  void watchMenu(QComboBox* menu, const std::string& name) {
    QObject::connect(menu, &QComboBox::activated,
                     [this, name](int i) { record("activated " + name + " " + std::to_string(i)); });
    QObject::connect(menu, &QComboBox::currentIndexChanged,
                     [this, name](int i) { record("indexChanged " + name + " " + std::to_string(i)); });
  }
};

struct Case {
  const char* line;
  std::string answer;  // the last answer line
  std::vector<std::string> events;
  std::function<void(Form&)> after = {};
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Form form;
    const auto answer = command(form.pages(), c.line);
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->empty());
    EXPECT_EQ(answer->back(), c.answer);
    EXPECT_EQ(form.events, c.events);
    if (c.after) c.after(form);
  }
}

TEST(WidgetCommands, PressClicksTheOneShownEnabledButton) {
  runCases({
      {"press Apply", "ok", {"clicked Apply"}},
      {"press \"Apply\"", "ok", {"clicked Apply"}},
      // A line break in a caption is written as backslash-n.
      {"press Set\\nwavelength", "ok", {"clicked Set\nwavelength"}},
      // The mnemonic's '&' need not be written.
      {"press Help", "ok", {"clicked &Help"}},
      // Two buttons in one cell take turns: the shown one is meant.
      {"press Connect", "ok", {"clicked Connect"}},
      {"press Start", "error button 'Start' is hidden", {}},
      {"press Stop", "error button 'Stop' is disabled", {}},
      // One on each notebook's page.
      {"press Save", "error button 'Save' is ambiguous (2 shown)", {}},
      {"press Nothing", "error no button 'Nothing'", {}},
      {"press", "error usage: press CAPTION", {}},
  });
}

TEST(WidgetCommands, SetTypesBesideTheLabelAndPressesEnter) {
  runCases({
      {"set Frequency 193.5",
       "ok",
       {"textEdited frequency 193.5", "returnPressed frequency", "editingFinished frequency"},
       [](Form& f) { EXPECT_EQ(f.frequency->text(), QStringLiteral("193.5")); }},
      // By object name instead of a label.
      {"set frequency 194", "ok", {"textEdited frequency 194", "returnPressed frequency", "editingFinished frequency"}},
      // A label with spaces in quotes; the text keeps its own spaces.
      {"set \"Input port\" /dev/pts/3 and more",
       "ok",
       {"textEdited port /dev/pts/3 and more", "returnPressed port", "editingFinished port"},
       [](Form& f) { EXPECT_EQ(f.port->currentText(), QStringLiteral("/dev/pts/3 and more")); }},
      {"set \"Power level\" 7", "ok", {"editingFinished power"}, [](Form& f) { EXPECT_EQ(f.power->value(), 7); }},
      {"set Mode Fast", "error no entry beside 'Mode'", {}},
      {"set Twice 1", "error label 'Twice' is ambiguous (2 shown)", {}},
      {"set Orphan 1", "error no entry beside 'Orphan'", {}},
      {"set Gone 1", "error label 'Gone' is hidden", {}},
      {"set Nothing 1", "error no label or entry named 'Nothing'", {}},
      {"set Locked 1", "error entry beside 'Locked' is disabled", {}},
      {"set Fixed 1", "error the entry is read-only", {}},
      {"set \"Input port /dev/pts/3", "error usage: set LABEL TEXT (in double quotes when it holds spaces)", {}},
      {"set \"Input port\"/dev/pts/3", "error usage: set LABEL TEXT (in double quotes when it holds spaces)", {}},
      {"set", "error usage: set LABEL TEXT (in double quotes when it holds spaces)", {}},
  });
}

TEST(WidgetCommands, ChoosePicksAnItemAsAUserWould) {
  runCases({
      {"choose Mode Slow",
       "ok",
       {"indexChanged mode 1", "activated mode 1"},
       [](Form& f) { EXPECT_EQ(f.mode->currentIndex(), 1); }},
      // A pick of the item shown is still a pick, but no change.
      {"choose modeMenu Fast", "ok", {"activated mode 0"}},
      // An item by what it stands for, where the menu shows more.
      {"choose \"Input port\" /dev/ttyS0", "ok", {"activated port 0"}},
      {"choose Mode Medium", "error no item 'Medium' in the menu (Fast | Slow)", {}},
      {"choose Frequency 1", "error no menu beside 'Frequency'", {}},
      {"choose Mode", "error no item '' in the menu (Fast | Slow)", {}},
      {"choose", "error usage: choose MENU ITEM (in double quotes when it holds spaces)", {}},
  });
}

TEST(WidgetCommands, CheckClicksOnlyWhenTheStateDiffers) {
  runCases({
      {"check Log data on", "ok", {"toggled Log data on"}, [](Form& f) { EXPECT_TRUE(f.log->isChecked()); }},
      {"check \"Log data\" off", "ok", {}},
      {"check B on", "ok", {"toggled A off", "toggled B on"}, [](Form& f) { EXPECT_TRUE(f.b->isChecked()); }},
      {"check A on", "ok", {}},
      // A click on a checked radio button leaves it checked.
      {"check A off", "error a click leaves it on", {}},
      {"check Apply on", "error no check box 'Apply'", {}},
      {"check Log data maybe", "error usage: check CAPTION on|off", {}},
      {"check on", "error usage: check CAPTION on|off", {}},
  });
}

// The listing's format is what scripts parse: kind, where, attributes, text.
TEST(WidgetCommands, TextsListsWhatThePagesShow) {
  QWidget page;
  QWidget empty;
  auto* grid = new QGridLayout(&page);
  grid->addWidget(new QLabel(QStringLiteral("Power"), &page), 0, 0);
  auto* entry = new QLineEdit(QStringLiteral("abc"), &page);
  entry->setObjectName(QStringLiteral("powerEntry"));
  lorvex::gui::Style::setEntryValid(entry, false);
  grid->addWidget(entry, 0, 1);
  auto* alarm = new QLabel(QStringLiteral("Alarm"), &page);
  alarm->setStyleSheet(QStringLiteral("color: red"));
  grid->addWidget(alarm, 1, 0);
  auto* stop = new QPushButton(QStringLiteral("Stop"), &page);
  stop->setEnabled(false);
  grid->addWidget(stop, 1, 1);
  auto* log = new QCheckBox(QStringLiteral("Log"), &page);
  log->setChecked(true);
  grid->addWidget(log, 2, 0);
  auto* secret = new QLabel(QStringLiteral("secret"), &page);
  grid->addWidget(secret, 2, 1);
  secret->hide();
  auto* menu = new QComboBox(&page);
  menu->setEditable(true);
  menu->addItem(QStringLiteral("x"));
  grid->addWidget(menu, 3, 0);
  grid->addWidget(new QLabel(QStringLiteral("two\nlines"), &page), 3, 1);
  auto* row = new QHBoxLayout;
  grid->addLayout(row, 4, 0);
  row->addWidget(new QLabel(QStringLiteral("back\\slash"), &page));

  const auto answer = command({{QStringLiteral("Main"), &page}, {QStringLiteral("Second page"), &empty}}, "texts");
  ASSERT_TRUE(answer.has_value());
  const std::vector<std::string> expected = {
      "tab Main",
      "label r0c0 - Power",
      "entry powerEntry #ff0000 abc",
      "label r1c0 #ff0000 Alarm",
      "button r1c1 disabled Stop",
      "check r2c0 checked Log",
      "combo r3c0 - x",
      "label r3c1 - two\\nlines",
      "label i0 - back\\\\slash",
      "tab Second page",
      "ok",
  };
  EXPECT_EQ(*answer, expected);
}

TEST(WidgetCommands, OtherLinesAreNotWidgetCommands) {
  Form form;
  for (const char* line : {"state", "tab Graph", "pressed Apply", ""})
    EXPECT_FALSE(command(form.pages(), line)) << line;
}

}  // namespace
