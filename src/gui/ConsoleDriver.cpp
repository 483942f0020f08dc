/*
 * Operates the window by pressing its widgets and reading back what they show. The headless mode
 * presses Connect and then polls the Connection tab and the plot on a timer until there is an
 * outcome to print and an exit code to close with. The test hook reads lines on a thread of its
 * own and posts each to the GUI thread, where command() carries it out and prints the answer.
 * Widgets are therefore touched on the GUI thread alone, and the driver keeps no state besides the
 * window.
 */
#include "ConsoleDriver.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "AppContext.h"
#include "FileDialog.h"
#include "GraphPlot.h"
#include "GuiPost.h"
#include "MainWindow.h"
#include "WidgetFinder.h"
#include "WindowConnection.h"
#include "WindowGraph.h"
#include "WindowList.h"
#include "WindowSweep.h"
#include "state/ParameterKeys.h"

namespace lorvex::gui {

namespace {

// Counted from the press of Connect. The timeout message spells out the 90 s, so change both
// together.
constexpr int kHeadlessLimitMs = 90'000;

// std::endl flushes, so a program reading through a pipe gets each answer at once.
void say(const std::string& line) { std::cout << "hook: " << line << std::endl; }

// A line break becomes a backslash and an n, so that a label of several lines still makes one
// answer line.
std::string oneLine(const QString& text) {
  std::string s = text.toStdString();
  std::string out;
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string visibleCaptions(QTabWidget* book) {
  std::string out;
  for (int i = 0; i < book->count(); ++i) {
    if (!book->isTabVisible(i)) continue;
    if (!out.empty()) out += ",";
    out += book->tabText(i).toStdString();
  }
  return out;
}

}  // namespace

// The window is the QObject parent and so deletes the driver.
ConsoleDriver::ConsoleDriver(MainWindow& window) : QObject(&window), window_(window) {}

// Null when the module is missing or of another type; callers check for it.
WindowConnection* ConsoleDriver::connection() const {
  return dynamic_cast<WindowConnection*>(window_.windowList().module("WindowConnection"));
}

int ConsoleDriver::graphPoints() const {
  // What the plot shows, not what the store holds: the polling thread hands the frame
  // over later. Without data the plot holds a stand-in point, which is no reading.
  // The Graph tab's own plot: the Sweep tab has one too.
  const auto* graph = dynamic_cast<WindowGraph*>(window_.windowList().module("WindowGraph"));
  // A missing tab or plot counts as 0 points, so callers need only test for more than 0.
  const GraphPlot* plot = graph ? graph->plot() : nullptr;
  if (!plot || plot->frame().standIn) return 0;
  return static_cast<int>(plot->frame().points.size());
}

// Joins the parts as "status; port error; device error; Activity: message". The error lines are
// tested with isHidden(), which looks at the widget's own flag: isVisible() would also be false
// whenever another tab is in front.
std::string ConsoleDriver::failureText() const {
  const WindowConnection* c = connection();
  if (!c) return "no Connection tab";
  std::string text = c->statusLine()->text().toStdString();
  for (const QLabel* line : {c->portErrorLine(), c->deviceErrorLine()})
    if (!line->isHidden()) text += "; " + line->text().toStdString();
  // The store, not the activity line: the watchdog copies it there only every 2 s.
  text += "; Activity: " + window_.context().parameters.Get_Parameter(keys::Message).toString();
  return text;
}

void ConsoleDriver::connectHeadless(const QString& screenshot) {
  WindowConnection* c = connection();
  if (!c) {
    std::cout << "connect failed: no Connection tab" << std::endl;
    window_.on_closing(1);
    return;
  }
  // Shared, because the timer callbacks that use it run after this function has returned.
  auto clock = std::make_shared<QElapsedTimer>();
  auto* poll = new QTimer(this);
  const auto finish = [this, poll, screenshot](bool ok, const std::string& line) {
    // Stopped first, so that no later tick can finish a second time. The exit code follows `ok`
    // alone: a picture that cannot be saved is reported but does not turn success into failure.
    poll->stop();
    std::cout << line << std::endl;
    if (!window_.grab().save(screenshot, "PNG"))
      std::cout << "Could not save the screenshot to " << screenshot.toStdString() << std::endl;
    window_.on_closing(ok ? 0 : 1);
  };
  QObject::connect(poll, &QTimer::timeout, this, [this, c, clock, finish] {
    using Outcome = WindowConnection::Outcome;
    const Outcome outcome = c->lastOutcome();
    if (outcome == Outcome::Failed) return finish(false, "connect failed: " + failureText());
    // A text device has no graph: the end of its sequence is the end of the wait.
    const bool textDevice = c->lastOutcome() == Outcome::Connected && c->statusLine()->text() == "Detected LXAM1xx";
    // Connected alone is not enough for a device with a graph: the ticks go on until the first
    // point is drawn or the time is up.
    if (outcome == Outcome::Connected && (graphPoints() > 0 || textDevice)) {
      char line[96];
      // An elapsed 2340 ms prints as 2.34 s. With a tick every 20 ms, the figure can be about that
      // much late.
      std::snprintf(line, sizeof line, "connected: first graph point after %.2f s", clock->elapsed() / 1000.0);
      return finish(true, textDevice ? "connected: text device" : line);
    }
    // Checked last, so a point that arrives by the final tick still counts as success.
    if (clock->elapsed() > kHeadlessLimitMs)
      finish(false, "connect failed: no graph point within 90 s; " + failureText());
  });
  // The tabs fill their pages first; then the press, as an operator would.
  QTimer::singleShot(500, this, [c, clock, poll] {
    // Started at the press, so the 500 ms given to the pages is not in the reported time. The poll
    // starts after the click, so no tick judges the state from before it.
    clock->start();
    c->connectButton()->click();
    poll->start(20);
  });
}

void ConsoleDriver::connectAtStart() {
  QTimer::singleShot(500, this, [this] {
    // The tab is looked up when the timer fires; without one nothing happens. The outcome is not
    // awaited here.
    if (WindowConnection* c = connection()) c->connectButton()->click();
  });
}

void ConsoleDriver::startHook() {
  // A reader thread hands each line to the GUI thread, in order.
  window_.context().threads.start("Test-hook", [this] {
    std::string line;
    while (std::getline(std::cin, line)) {
      // The line is captured by copy, as the next getline overwrites it.
      postToGui([this, line] { command(line); });
      // Ends the thread here, or it would wait for more input while the window closes.
      if (line == "close") return;
    }
    // The end of standard input closes the window too, so it does not outlive the program driving
    // it.
    postToGui([this] { command("close"); });
  });
  say("ready");
}

// The caption must match exactly, and hidden tabs do not count. The left notebook is searched
// first, so it wins if both have the caption.
bool ConsoleDriver::selectTab(const QString& caption) {
  for (QTabWidget* book : {window_.leftNotebook(), window_.rightNotebook()}) {
    for (int i = 0; i < book->count(); ++i) {
      if (book->tabText(i) == caption && book->isTabVisible(i)) {
        book->setCurrentIndex(i);
        return true;
      }
    }
  }
  return false;
}

std::vector<std::string> ConsoleDriver::stateLines() const {
  std::vector<std::string> lines;
  // Hides the printing say() within this method: lines are collected here, and command() prints
  // them.
  const auto say = [&lines](const std::string& line) { lines.push_back(line); };
  WindowConnection* c = connection();
  if (!c) return lines;
  say("status=" + oneLine(c->statusLine()->text()));
  say("activity=" + oneLine(c->activityLine()->text()));
  say("timer=" + oneLine(c->timerLine()->text()));
  say("version=" + oneLine(c->versionLine()->text()));
  say("port=" + c->selectedPort());
  say("port-label=" + oneLine(c->portLabel()->text()));
  std::string ports;
  for (const std::string& p : c->menuEntries()) ports += (ports.empty() ? "" : " | ") + p;
  say("ports=" + ports);
  const std::pair<const char*, QWidget*> widgets[] = {{"connect", c->connectButton()},
                                                      {"disconnect", c->disconnectButton()},
                                                      {"port-menu", c->portMenu()},
                                                      {"port-label", c->portLabel()},
                                                      {"port-error", c->portErrorLine()},
                                                      {"device-error", c->deviceErrorLine()},
                                                      {"timer", c->timerLine()},
                                                      {"version", c->versionLine()},
                                                      {"instruction1", c->instructionLine()},
                                                      {"instruction2", c->disconnectInstructionLine()}};
  // Names the widgets not hidden themselves, whichever tab is in front.
  std::string shown;
  for (const auto& [name, widget] : widgets)
    if (!widget->isHidden()) shown.append(shown.empty() ? "" : ",").append(name);
  say("shown=" + shown);
  const std::string left = visibleCaptions(window_.leftNotebook());
  const std::string right = visibleCaptions(window_.rightNotebook());
  // The comma appears only when both sides have tabs, while "current=" below has it even if a side
  // is empty.
  say("tabs=" + left + (left.empty() || right.empty() ? "" : ",") + right);
  const auto current = [](QTabWidget* book) {
    return book->currentIndex() < 0 ? std::string() : book->tabText(book->currentIndex()).toStdString();
  };
  say("current=" + current(window_.leftNotebook()) + "," + current(window_.rightNotebook()));
  // Stands for any phase other than the two tested next.
  const char* phase = "disconnected";
  if (c->phase() == WindowConnection::Phase::Connected) phase = "connected";
  if (c->phase() == WindowConnection::Phase::Connecting) phase = "connecting";
  say(std::string("connection=") + phase);
  say("graph-points=" + std::to_string(graphPoints()));
  for (const std::string& l : sweepLines()) say("sweep-" + l);
  return lines;
}

// Empty while the Sweep tab or its page does not exist, which `sweep` reports as an error and
// `state` leaves out.
std::vector<std::string> ConsoleDriver::sweepLines() const {
  const auto* tab = dynamic_cast<WindowSweep*>(window_.windowList().module("WindowSweep"));
  if (!tab || !tab->page()) return {};
  return {std::string("running=") + (tab->running() ? "1" : "0"), "steps=" + std::to_string(tab->stepsShown()),
          "points=" + std::to_string(tab->plotPoints()), "progress=" + oneLine(tab->progressLabel()->text()),
          "status=" + oneLine(tab->statusLabel()->text())};
}

void ConsoleDriver::command(const std::string& line) {
  // Splits at the first blank only, so "file /tmp/my data.csv" keeps "/tmp/my data.csv" whole as
  // its argument.
  const auto space = line.find(' ');
  const std::string verb = line.substr(0, space);
  const std::string arg = space == std::string::npos ? std::string() : line.substr(space + 1);
  // Without a Connection tab, select, connect and disconnect fall through to the generic verbs at
  // the end.
  WindowConnection* c = connection();
  if (verb == "select" && c) {
    // Setting the text from code does not send textEdited, which Qt keeps for the user's own
    // edits; hence the signal sent by hand.
    c->portMenu()->setEditText(QString::fromStdString(arg));
    // As typing does: a name brings Connect back.
    emit c->portMenu()->lineEdit()->textEdited(QString::fromStdString(arg));
    return say("ok");
  }
  if (verb == "connect" && c) {
    QPushButton* b = c->connectButton();
    // click() does nothing on a disabled button yet works on a hidden one, so both are refused
    // first. The "ok" means that the button was pressed, not that a connection came about.
    if (b->isHidden() || !b->isEnabled()) return say("error Connect is not shown");
    b->click();
    return say("ok");
  }
  if (verb == "disconnect" && c) {
    QPushButton* b = c->disconnectButton();
    if (b->isHidden() || !b->isEnabled()) return say("error Disconnect is not shown");
    b->click();
    return say("ok");
  }
  if (verb == "state") {
    if (!c) return say("error no Connection tab");
    for (const std::string& l : stateLines()) say(l);
    return say("ok");
  }
  if (verb == "sweep") {
    const std::vector<std::string> lines = sweepLines();
    if (lines.empty()) return say("error no Sweep tab");
    for (const std::string& l : lines) say(l);
    return say("ok");
  }
  if (verb == "tab") return say(selectTab(QString::fromStdString(arg)) ? "ok" : "error no visible tab " + arg);
  if (verb == "screenshot") {
    // Let pending changes reach the widgets before the picture.
    QCoreApplication::processEvents();
    return say(window_.grab().save(QString::fromStdString(arg), "PNG") ? "ok" : "error could not save " + arg);
  }
  if (verb == "file") {
    // The next file dialog, to open or to save, is answered with PATH (or cancelled)
    // without being shown; later ones are the operator's again.
    if (arg.empty()) return say("error file needs a path or cancel");
    // No value stands for cancel. A file really named cancel can be given as "./cancel".
    std::optional<std::filesystem::path> answer;
    if (arg != "cancel") answer = std::filesystem::path(arg);
    // One flag for both choosers: whichever dialog comes first uses up the answer. A further
    // `file` command replaces both choosers, and an answer not yet used is dropped.
    auto pending = std::make_shared<bool>(true);
    window_.context().chooseFile = [answer, pending](QWidget* parent, const std::string& title,
                                                     const std::string& filter) {
      if (!*pending) return openFileDialog(parent, title, filter);
      *pending = false;
      return answer;
    };
    window_.context().chooseSaveFile = [answer, pending](QWidget* parent, const std::string& title,
                                                         const std::string& suggested, const std::string& filter) {
      if (!*pending) return saveFileDialog(parent, title, suggested, filter);
      *pending = false;
      return answer;
    };
    return say("ok");
  }
  if (verb == "close") {
    // Answered before closing begins, so that the caller has its reply before the window goes.
    say("ok");
    window_.on_closing(0);
    return;
  }
  // The generic verbs act on the current page of each notebook.
  std::vector<widgets::Page> pages;
  for (QTabWidget* book : {window_.leftNotebook(), window_.rightNotebook()})
    if (book->currentWidget()) pages.push_back({book->tabText(book->currentIndex()), book->currentWidget()});
  // Tried after the verbs above, which therefore win over a generic one of the same name. No value
  // means the verb is unknown there too.
  if (const auto answer = widgets::command(pages, line)) {
    for (const std::string& l : *answer) say(l);
    return;
  }
  say("error unknown command " + line);
}

}  // namespace lorvex::gui
