// The LXAM1xx tab: the grid init builds (hidden, with the store's ranges), what the
// monitor's first pass after identification shows, the version row, and the buttons
// "Update", "High Speed" and "FW Update Available" as the window shows their work.
// What the tab computes and sends is tested in the core tests (test_lxam1xx_logic.cpp).

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppContext.h"
#include "GuiTestSupport.h"
#include "Style.h"
#include "TempDir.h"
#include "TextDevice.h"
#include "WindowLXAM1xx.h"
#include "https/Pages.h"
#include "session/StartupParameters.h"
#include "state/ParameterKeys.h"

using namespace std::chrono_literals;
using lorvex::gui::AppContext;
using lorvex::gui::WindowLXAM1xx;
using lorvex::testing::endLoops;
using lorvex::testing::runPosted;
using lorvex::testing::TextDevice;
namespace keys = lorvex::keys;

namespace {

// Runs a WindowLXAM1xx against a fake text device and checks the widgets, the parameter store and
// the commands the device received. Each Rig owns its context, device, tab book and tab; build()
// starts the tab and identify() then plays the part of identification by filling the store. The
// tab's monitor picks that up, polls the device and posts to the widgets, so tests wait for
// passShown() before they press a button. Firmware lines have to be offered before build(). The
// buttons' work also runs beside the GUI thread, so its effects are awaited with until().
bool shown(const QWidget* w) { return !w->isHidden(); }
bool blue(const QWidget* w) {
  // A line edit draws its text in the Text role, while a label or button uses its own foreground
  // role; asking for the wrong one would compare a colour that is not on the screen.
  const QPalette::ColorRole role = qobject_cast<const QLineEdit*>(w) ? QPalette::Text : w->foregroundRole();
  return w->palette().color(role) == lorvex::gui::Style::entryColour();
}
bool red(const QLineEdit* e) { return e->palette().color(QPalette::Text) == lorvex::gui::Style::errorColour(); }

QString cellText(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  return "?";
}

// Bounded only to catch a hang: the loop and the workers post when they come round.
bool until(const std::function<bool()>& done) { return lorvex::testing::waitFor(done, 30s); }

// One tab on its own console objects and a fake device.
struct Rig {
  // The context is built on the directory's path, so the directory comes first and is removed
  // last.
  lorvex::testing::TempDir dir;
  AppContext ctx{dir.path()};
  TextDevice device;
  QTabWidget book;
  std::unique_ptr<WindowLXAM1xx> tab;

  static WindowLXAM1xx::Timing fast() { return {10ms, {20ms, 10ms}}; }

  Rig() { lorvex::session::addStartupParameters(ctx.parameters); }
  ~Rig() {
    // The monitor and the workers use the tab, the device and the context, so they have to end
    // before any of these goes. EXPECT and not ASSERT, because a fatal assertion returns from the
    // function and cannot be used in a destructor.
    EXPECT_TRUE(endLoops(ctx, 30s));
    tab.reset();
  }
  // The running threads work on this very object's members, so a Rig stays where it was made;
  // tests that need another one build it anew.
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  void build(WindowLXAM1xx::Timing timing = fast(), bool active = true) {
    // One fake serves as both device arguments, so the monitor's and the update's commands land in
    // a single event list and their order can be compared.
    tab = std::make_unique<WindowLXAM1xx>(
        ctx, device, device, [] { return true; }, timing);
    tab->init(&book, active);
    if (active) ctx.ui.enable("LXAM1xx");
  }
  // What identification leaves for the tab: device version `version`, `offered` offered.
  void identify(int version = 210, int offered = 215) {
    auto& p = ctx.parameters;
    p.Add_Parameter(keys::Partnumber, "LXAM100");
    p.Add_Parameter(keys::Serialnumber, "LXAM10004321");
    p.Add_Parameter(keys::PowerMIN, -10.0);
    p.Add_Parameter(keys::PowerMAX, 10.0);
    p.Add_Parameter(keys::WavelengthMIN, 1527.0);
    p.Add_Parameter(keys::WavelengthMAX, 1567.0);
    p.Add_Parameter(keys::WavelengthActual, 1550.0);
    p.Add_Parameter(keys::FWVERSION, version);
    p.Add_Parameter(keys::FWVERSIONACTUAL, offered);
    // The two flags come last. The monitor may already be running when this is called, and with
    // the flags set first it could show ranges and versions that are not in the store yet.
    p.Add_Parameter(keys::LXAM1xxOPENENED, true);
    p.Add_Parameter(keys::LXAM1xx, true);
  }
  // Firmware lines as identification loads them from the update page.
  void offer(const std::vector<std::string>& commands) {
    auto server = std::make_unique<lorvex::testing::MemoryFetcher>();
    server->pages[lorvex::VersionCheck::kLXAM1xxPage] = lorvex::testing::lxam1xxPage("215", commands);
    ctx.updateServer.target = std::move(server);
    // Fetches the page and keeps its firmware lines in ctx.versions, where the update finds them.
    // A failed ASSERT only leaves this helper; the calling test goes on.
    ASSERT_TRUE(ctx.versions.LXAM1xxFWCheck());
  }
  bool filledIn() const { return tab->serialnumber()->text() == "LXAM10004321"; }
  // The whole first pass is on the widgets: the reading is posted after the rest.
  bool passShown() const { return filledIn() && tab->powerReading()->text() == "-3.00 dBm"; }
};

// The Rig is held by pointer so that one test can replace it for each of its cases. The new Rig is
// built before the old one is destroyed, so two exist for a moment, each with its own context.
class LXAM1xxTabTest : public ::testing::Test {
 protected:
  std::unique_ptr<Rig> rig = std::make_unique<Rig>();
};

}  // namespace

TEST_F(LXAM1xxTabTest, InitBuildsTheHiddenGridWithTheStoresRanges) {
  Rig& r = *rig;
  auto& p = r.ctx.parameters;
  // The flags are set to true first, so that the checks below prove the tab clears them and do not
  // merely find them at their defaults.
  p.Add_Parameter(keys::SHUTDOWN, true);
  p.Add_Parameter(keys::LXAM1xx, true);
  p.Add_Parameter(keys::LXAM1xxOPENENED, true);
  // The range shows whole numbers: -10.4 has to appear as "-10", where rounding down would give
  // -11. The upper limit is not set here and shows as 0.
  p.Add_Parameter(keys::PowerMIN, -10.4);
  r.build({1h, {1h, 1h}}, false);
  EXPECT_FALSE(p.Get_Parameter(keys::SHUTDOWN).isTrue());
  EXPECT_FALSE(p.Get_Parameter(keys::LXAM1xx).isTrue());
  EXPECT_FALSE(p.Get_Parameter(keys::LXAM1xxOPENENED).isTrue());
  EXPECT_EQ(r.tab->highspeed(), 0);

  ASSERT_EQ(r.book.count(), 1);
  EXPECT_EQ(r.book.tabText(0), "LXAM1xx");
  EXPECT_EQ(r.book.widget(0), r.tab->page());
  EXPECT_FALSE(r.book.isTabVisible(0));
  EXPECT_FALSE(r.ctx.ui.state("LXAM1xx"));
  r.ctx.ui.enable("LXAM1xx");
  runPosted();
  EXPECT_TRUE(r.book.isTabVisible(0));

  QGridLayout* grid = r.tab->grid();
  struct Cell {
    int row, column;
    const char* text;
    const char* name;  // object name, or nullptr
  } cells[] = {
      {1, 0, "Parameter", nullptr},
      {1, 1, "Value", nullptr},
      {2, 0, "Partnumber", nullptr},
      {2, 1, "", "lxam-partnumber"},
      {3, 0, "Serialnumber", nullptr},
      {3, 1, "", "lxam-serial"},
      {4, 0, "Firmware version", nullptr},
      {4, 1, "", "lxam-version"},
      {4, 4, "FW Update Available", "lxam-fwupdate"},
      {4, 5, "High Speed", "lxam-highspeed"},
      {5, 0, "Power range", nullptr},
      {5, 1, "-10 - 0 dBm", "lxam-power-range"},
      {6, 0, "Wavelength range", nullptr},
      {6, 1, "0 - 0 nm", "lxam-wavelength-range"},
      {7, 0, "Wavelength", nullptr},
      {7, 1, "", "lxam-wavelength"},
      {7, 5, "Update", "lxam-update"},
      {9, 2, "", "lxam-power"},
      {10, 2, "", "lxam-progress"},
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(c.text);
    QLayoutItem* item = grid->itemAtPosition(c.row, c.column);
    ASSERT_NE(item, nullptr);
    QWidget* w = item->widget();
    EXPECT_EQ(cellText(w), c.text);
    EXPECT_EQ(w->objectName(), c.name ? QString(c.name) : QString());
    EXPECT_EQ(w->font().family(), lorvex::gui::Style::family());
    EXPECT_EQ(w->font().pointSize(), c.row == 9 ? 30 : 15);
    EXPECT_EQ(shown(w), c.row != 10) << "only the progress label starts hidden";
    // Rows 2 to 7 of column 1 hold the values. Row 7 is the wavelength entry, a line edit, and the
    // rest are labels, which is why blue() has to choose the colour role.
    EXPECT_EQ(blue(w), c.row >= 2 && c.row <= 7 && c.column == 1) << "values are blue";
  }
  EXPECT_EQ(r.tab->partnumber()->minimumWidth(), lorvex::gui::Style::charsWidth(r.tab->partnumber()->font(), 8));
  // 16 characters, not 30: the tab fits beside the graph on a laptop's screen.
  EXPECT_EQ(r.tab->powerRange()->minimumWidth(), lorvex::gui::Style::charsWidth(r.tab->powerRange()->font(), 16));
  EXPECT_EQ(r.tab->wavelengthEntry()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_EQ(grid->columnStretch(1), 1);
  EXPECT_EQ(grid->columnMinimumWidth(1), 30);
  // Rows 0 and 8 hold none of the cells above; their minimum height of 20 keeps them open as gaps.
  EXPECT_EQ(grid->rowMinimumHeight(0), 20);
  EXPECT_EQ(grid->rowMinimumHeight(8), 20);
  // No identification has taken place, so the tab's one thread still goes by its pending name.
  EXPECT_EQ(r.ctx.threads.living(), std::vector<std::string>{"LXAM1xx-pending"});
}

TEST_F(LXAM1xxTabTest, TheFirstPassAfterIdentificationFillsTheTab) {
  Rig& r = *rig;
  r.build();
  r.identify();
  ASSERT_TRUE(until([&] { return r.passShown(); }));
  EXPECT_EQ(r.tab->partnumber()->text(), "LXAM100");
  EXPECT_EQ(r.tab->version()->text(), "TS 210");
  EXPECT_EQ(r.tab->powerRange()->text(), "-10 - 10 dBm");
  EXPECT_EQ(r.tab->wavelengthRange()->text(), "1527 - 1567 nm");
  EXPECT_EQ(r.tab->wavelengthEntry()->text(), "1550");
  EXPECT_TRUE(shown(r.tab->fwUpdateButton())) << "210 is below the 215 offered";
  EXPECT_TRUE(shown(r.tab->highSpeedBox()));
  EXPECT_FALSE(shown(r.tab->progressLabel()));
  // The flag announces a newly opened device. The first pass clears it, so later passes do not
  // take the device for a new one.
  EXPECT_FALSE(r.ctx.parameters.Get_Parameter(keys::LXAM1xxOPENENED).isTrue());

  // A wavelength the device reports later reaches the entry.
  r.device.setReply([](const std::string& command) -> std::optional<std::string> {
    // Only the wavelength answer changes; the other commands keep their standard replies, so the
    // monitor goes on as before and meets the new value on a later pass.
    if (command == TextDevice::kWavelength) return "WAVELENGTH 1561 nm;";
    return TextDevice::standard(command);
  });
  EXPECT_TRUE(until([&] { return r.tab->wavelengthEntry()->text() == "1561"; }));
}

TEST_F(LXAM1xxTabTest, TheVersionRowFollowsTheOfferedVersion) {
  const struct {
    int version, offered;
    bool row, button;
  } cases[] = {{215, 215, true, false}, {216, 215, false, false}, {214, 215, true, true}};
  // An equal version keeps the row without a button, a newer one (216 against 215) hides the row
  // together with High Speed, and an older one (214) shows both. The version text is set in each
  // case, even when its label is hidden.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " offered " + std::to_string(c.offered));
    rig = std::make_unique<Rig>();
    Rig& r = *rig;
    r.build();
    r.identify(c.version, c.offered);
    ASSERT_TRUE(until([&] { return r.passShown(); }));
    EXPECT_EQ(shown(r.tab->versionLabel()), c.row);
    EXPECT_EQ(shown(r.tab->version()), c.row);
    EXPECT_EQ(shown(r.tab->highSpeedBox()), c.row);
    EXPECT_EQ(shown(r.tab->fwUpdateButton()), c.button);
    EXPECT_EQ(r.tab->version()->text(), QString("TS %1").arg(c.version));
  }
}

TEST_F(LXAM1xxTabTest, UpdateSendsAWholeWavelengthAndRefusesOtherText) {
  Rig& r = *rig;
  // The device keeps the wavelength it is set to, as the monitor reads it back.
  auto nm = std::make_shared<std::atomic<int>>(1550);
  // The reply is called from the tab's threads, hence the atomic. The lambda shares ownership of
  // the number because the device, a part of the fixture's Rig, keeps calling it after this test's
  // locals are gone.
  r.device.setReply([nm](const std::string& command) -> std::optional<std::string> {
    if (command == TextDevice::kWavelength) return "WAVELENGTH " + std::to_string(nm->load()) + " nm;";
    if (command == ":SYSTEM:WAVELENGTH 1560;") *nm = 1560;
    return TextDevice::standard(command);
  });
  r.build();
  r.identify();
  ASSERT_TRUE(until([&] { return r.passShown(); }));
  QLineEdit* entry = r.tab->wavelengthEntry();

  // The text is in range but not a whole number, so it has to be marked and held back. The loop
  // over the device's events further down confirms that it was not sent in any form.
  entry->setText("1560.5");
  r.tab->updateButton()->click();
  ASSERT_TRUE(until([&] { return red(entry); }));
  entry->setText("1560");
  r.tab->updateButton()->click();
  ASSERT_TRUE(until([&] { return r.device.received(":SYSTEM:WAVELENGTH 1560;"); }));
  EXPECT_TRUE(until([&] { return !red(entry); }));
  EXPECT_EQ(r.ctx.parameters.Get_Parameter(keys::WavelengthActual).asNumber(), 1560.0);
  for (const auto& e : r.device.events()) EXPECT_EQ(e.find("1560.5"), std::string::npos) << e;

  // Typing marks the entry at once.
  emit entry->textEdited("15x");
  EXPECT_TRUE(red(entry));
  emit entry->textEdited("1600");  // outside 1527 - 1567 nm
  EXPECT_TRUE(red(entry));
  emit entry->textEdited("1540");
  EXPECT_FALSE(red(entry));
}

// A wavelength outside the range shown is red before it goes out, and is still sent:
// the device decides.
TEST_F(LXAM1xxTabTest, AWavelengthOutsideTheRangeIsMarkedRedAndSentAllTheSame) {
  Rig& r = *rig;
  // This device takes it, so the monitor leaves the entry as it is.
  auto nm = std::make_shared<std::atomic<int>>(1550);
  r.device.setReply([nm](const std::string& command) -> std::optional<std::string> {
    if (command == TextDevice::kWavelength) return "WAVELENGTH " + std::to_string(nm->load()) + " nm;";
    if (command == ":SYSTEM:WAVELENGTH 1600;") *nm = 1600;
    return TextDevice::standard(command);
  });
  r.build();
  r.identify();
  ASSERT_TRUE(until([&] { return r.passShown(); }));
  QLineEdit* entry = r.tab->wavelengthEntry();
  entry->setText("1600");
  ASSERT_FALSE(red(entry)) << "set by the program, not typed";
  r.tab->updateButton()->click();
  ASSERT_TRUE(until([&] { return r.device.received(":SYSTEM:WAVELENGTH 1600;"); }));
  // The colour is posted to the GUI thread, so it is awaited. Unlike the accepted 1560 of the test
  // before, the entry has to be red here although the command went out and the store took the
  // value.
  EXPECT_TRUE(until([&] { return red(entry); }));
  EXPECT_EQ(r.ctx.parameters.Get_Parameter(keys::WavelengthActual).asNumber(), 1600.0);
}

TEST_F(LXAM1xxTabTest, FirmwareUpdateRunsOnceAtATimeAndTheMonitorResumes) {
  Rig& r = *rig;
  r.offer({":SYSTEM:A 1;", ":SYSTEM:B 2;"});
  r.build();
  r.identify();
  ASSERT_TRUE(until([&] { return r.passShown(); }));

  r.tab->highSpeedBox()->click();
  EXPECT_EQ(r.tab->highspeed(), 1);
  r.tab->fwUpdateButton()->click();
  EXPECT_FALSE(r.tab->fwUpdateButton()->isEnabled()) << "a second press cannot come";
  ASSERT_TRUE(until([&] {
    // The restored mode, the enabled button, the hidden progress label and the fresh reading may
    // arrive in any order, so they are awaited together. The reading shows that the monitor has
    // replaced the update's notice.
    return r.device.received(TextDevice::kLow) && r.tab->fwUpdateButton()->isEnabled() &&
           !shown(r.tab->progressLabel()) && r.tab->powerReading()->text() == "-3.00 dBm";
  }));
  const auto events = r.device.events();
  // Gives the position of the first occurrence, or the length of the list when the command is
  // missing. A missing command on the left of a comparison below therefore fails it, and kLow,
  // which stands only on the right, has been waited for above.
  const auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
  EXPECT_LT(at(TextDevice::kHigh), at(":SYSTEM:A 1;"));
  EXPECT_LT(at(":SYSTEM:A 1;"), at(":SYSTEM:B 2;"));
  EXPECT_LT(at(":SYSTEM:B 2;"), at(":;"));
  EXPECT_LT(at(":;"), at(TextDevice::kLow));
  EXPECT_TRUE(r.ctx.parameters.Get_Parameter(keys::LXAM1xx).isTrue());
}

TEST_F(LXAM1xxTabTest, AFailedUpdateLeavesItsReasonShown) {
  Rig& r = *rig;
  r.offer({":SYSTEM:A 1;", ":SYSTEM:B 2;"});
  r.build();
  r.identify();
  ASSERT_TRUE(until([&] { return r.passShown(); }));
  r.device.setReply([](const std::string& command) -> std::optional<std::string> {
    // No reply stands for a failing port. The total in the expected message is 3 for two offered
    // commands, because the closing ":;" counts as a line too.
    if (command == ":SYSTEM:B 2;") return std::nullopt;
    return TextDevice::standard(command);
  });
  r.tab->fwUpdateButton()->click();
  ASSERT_TRUE(until([&] {
    return r.tab->progressLabel()->text() == "Upgrade stopped at line 2 of 3: the port failed" &&
           shown(r.tab->progressLabel()) && r.tab->fwUpdateButton()->isEnabled();
  }));
  // The monitor resumes and replaces the update's notice.
  EXPECT_TRUE(until([&] { return r.tab->powerReading()->text() == "-3.00 dBm"; }));
  // Checked after the monitor has resumed, when the update is over: it stopped at the second line,
  // so the closing command must not have followed.
  EXPECT_FALSE(r.device.received(":;"));
}

TEST_F(LXAM1xxTabTest, TheLoopSaysWhenItEnds) {
  Rig& r = *rig;
  r.build();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(lorvex::testing::endLoopsOnShutdown(r.ctx, 30s));
  // The whole output is compared, so nothing else may be printed while the loop ends. No
  // identification came before, yet the line carries the plain name and not the pending one.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Terminating thread LXAM1xx\n");
}
