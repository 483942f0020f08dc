#include "MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AppContext.h"
#include "GuiPost.h"
#include "NotebookLayout.h"
#include "Style.h"
#include "TabScroll.h"
#include "WindowList.h"
#include "state/ParameterKeys.h"

namespace lorvex::gui {

namespace {

// A notebook whose current tab was hidden before a visible one was added shows no
// page; select its first visible tab instead.
void selectVisibleTab(QTabWidget* book) {
  const int current = book->currentIndex();
  if (current >= 0 && book->isTabVisible(current)) return;
  for (int i = 0; i < book->count(); ++i) {
    if (book->isTabVisible(i)) {
      book->setCurrentIndex(i);
      return;
    }
  }
}

}  // namespace

MainWindow::MainWindow(AppContext& ctx, QWidget* parent)
    : QMainWindow(parent), ctx_(ctx), windowList_(std::make_unique<WindowList>(ctx)) {
  setWindowTitle(QStringLiteral("Lorvex Graphical User Interface"));
  // Without the icon file the window starts with the system's default icon.
  const QString iconFile = QStringLiteral("LorvexIcon.ico");
  if (QFileInfo::exists(iconFile)) {
    const QIcon icon(iconFile);
    if (!icon.isNull()) setWindowIcon(icon);
  }

  auto* central = new QWidget(this);
  auto* grid = new QGridLayout(central);
  // Narrow margins: every pixel down is one the tabs' pages have.
  grid->setContentsMargins(4, 4, 4, 4);
  left_ = new QTabWidget(central);
  right_ = new QTabWidget(central);
  for (QTabWidget* book : {left_, right_}) {
    book->setFont(Style::textFont());
    keepNotebookLayout(book);
  }
  grid->addWidget(left_, 0, 0, Qt::AlignTop);
  grid->addWidget(right_, 0, 1, Qt::AlignTop);
  // The left notebook keeps the width its pages need; the right one (the graph) takes the rest.
  grid->setColumnStretch(1, 1);
  setCentralWidget(central);

  // Log files that stop being written are told on every tab, not only on the console.
  ctx_.logStatus.setListener([self = QPointer<MainWindow>(this)](const std::string& text) {
    postToGui([self, text] {
      if (self) self->showLogStatus(text);
    });
  });
}

MainWindow::~MainWindow() { ctx_.logStatus.setListener(nullptr); }

void MainWindow::showLogStatus(const std::string& text) {
  if (!logStatus_) {
    logStatus_ = new QLabel(this);
    logStatus_->setObjectName(QStringLiteral("logStatus"));
    logStatus_->setFont(Style::textFont(11));
    logStatus_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addWidget(logStatus_, 1);
  }
  logStatus_->setText(QString::fromStdString(text));
}

void MainWindow::buildTabs() {
  const std::string version = ctx_.parameters.Get_Parameter(keys::VERSION).toString();
  // The one menu entry shows the console version; choosing it does nothing.
  menuBar()->addAction(QString::fromStdString("v" + version));

  windowList_->build(left_, right_);
  // The controls show whole across; the graph and the packet table may scroll sideways.
  scrollPages(left_, TabScroll::Width::Whole);
  scrollPages(right_, TabScroll::Width::Scrolls);
  for (QTabWidget* book : {left_, right_}) selectVisibleTab(book);
  // The pages' layouts first, so that the notebooks' sizes are those of the built tabs.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  if (const QScreen* shown = screen()) resize(defaultSize(shown->availableGeometry().size()));
}

QSize MainWindow::defaultSize(const QSize& available) const {
  // As wide as both notebooks with every tab shown; as tall as the taller of them.
  const QSize window = sizeHint();
  const QSize leftBook = left_->sizeHint(), rightBook = right_->sizeHint();
  const QSize leftMore = hiddenTabsGrowth(left_), rightMore = hiddenTabsGrowth(right_);
  const int chromeHeight = window.height() - std::max(leftBook.height(), rightBook.height());
  const QSize wanted(
      window.width() + leftMore.width() + rightMore.width(),
      chromeHeight + std::max(leftBook.height() + leftMore.height(), rightBook.height() + rightMore.height()));
  return wanted.boundedTo(available - kFrameAllowance).expandedTo(minimumSizeHint());
}

void MainWindow::closeEvent(QCloseEvent* event) {
  on_closing(0);
  event->accept();
}

void MainWindow::on_closing(int exitCode) {
  if (closing_) return;
  closing_ = true;
  ctx_.parameters.Add_Parameter(keys::SHUTDOWN, true);
  // Its clients go first, so that no remote request meets the closing link, and its
  // rendezvous goes with it.
  ctx_.remote.stop();
  if (ctx_.parameters.Get_Parameter(keys::Connected).isTrue()) {
    if (disconnectHook_) {
      disconnectHook_();
    } else if (ctx_.hooks.action_disconnect) {
      ctx_.hooks.action_disconnect(true);
    } else {
      ctx_.router.ITLADisconnect();
      ctx_.parameters.Add_Parameter(keys::Connected, false);
    }
  }
  hide();
  // Let the window system take the window off the screen before the wait.
  QCoreApplication::processEvents();
  consoleLine("All done. Exiting application.");

  // Every pause ends now, so the loops end at once rather than at their next period.
  // Not before: their "Terminating thread" lines come after the line above.
  ctx_.threads.requestStop();
  // Once no thread is left there is nothing more to wait for.
  ctx_.threads.waitNoneLiving(shutdownWait_);
  // The log writers may still hold the last lines (a slow disk): ending the process
  // now would lose them. A disk that hangs costs at most the limit per file.
  std::vector<std::string> writers;
  const auto flush = [&](auto& log) {
    const std::string writer = log.writerThread();
    if (writer.empty()) return;
    writers.push_back(writer);
    if (!log.flush(logFlushLimit_))
      consoleLine("The last lines of " + log.filePath().string() + " could not be written in time");
  };
  flush(ctx_.comsLog);
  flush(ctx_.series);
  flush(ctx_.sessionCsv);
  for (const std::string& name : ctx_.threads.living()) consoleLine(name);
  for (const std::string& name : writers) consoleLine(name);

  std::fflush(stdout);
  std::fflush(stderr);
  if (exitHook_) {
    exitHook_(exitCode);
    return;
  }
  // Daemon loops and button workers may still run: ending without static
  // destructors keeps them from touching objects torn down under them.
  std::_Exit(exitCode);
}

}  // namespace lorvex::gui
