// lorvex-gui: the console's window.
//
//   lorvex-gui [--port PATH] [--connect] [--serve [ADDR:]PORT] [--smoke-screenshot FILE] [--test-hook]
//   lorvex-gui --help | --version
//
// --port names the serial port the Connection tab preselects. --smoke-screenshot
// starts, lets the tabs build, saves a PNG of the window, runs the close protocol
// and exits (0 when the picture was saved); with --connect it first presses Connect
// and waits for the first graph point (exit 0) or the failure of the connect
// sequence (exit 1, with the status line's text). --connect alone presses Connect
// once the window is up and leaves the window open. --test-hook takes line commands
// on standard input (see ConsoleDriver). --serve starts the remote control (SCPI over
// TCP, src/remote) once the window is up. All work with QT_QPA_PLATFORM=offscreen.

#include <QApplication>
#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "AppContext.h"
#include "ConsoleDriver.h"
#include "MainWindow.h"
#include "session/StartupParameters.h"
#include "state/Console.h"
#include "state/ParameterKeys.h"
#include "state/UpdateServerClient.h"
#include "state/VersionCheck.h"

namespace {

struct Options {
  std::optional<std::string> port;
  std::optional<std::string> screenshot;
  std::optional<std::string> serve;
  bool connect = false;
  bool hook = false;
};

constexpr const char* kUsage =
    "usage: lorvex-gui [--port PATH] [--connect] [--serve [ADDR:]PORT] [--smoke-screenshot FILE]\n"
    "                  [--test-hook]\n"
    "       lorvex-gui --help | --version\n";

constexpr const char* kHelp =
    "The Lorvex engineering console's window. It keeps Configuration.txt and the folder\n"
    "Logfiles in the current directory.\n"
    "\n"
    "  --port PATH              preselect the serial port PATH in the Connection tab\n"
    "                           (/dev/ttyUSB0, /dev/pts/3, COM5)\n"
    "  --connect                press Connect once the window is up\n"
    "  --serve [ADDR:]PORT      remote control: lab software (PyVISA, lxi, EPICS) drives the\n"
    "                           connected device with SCPI lines over TCP on ADDR:PORT\n"
    "                           (ADDR 127.0.0.1 when left out, port 0 takes a free one; the\n"
    "                           line \"remote control on ADDR:PORT\" names it). An address\n"
    "                           other than a loopback one needs the access token\n"
    "                           (LORVEX_REMOTE_TOKEN or REMOTETOKEN= of Configuration.txt);\n"
    "                           plain TCP is not encrypted. Off unless asked for\n"
    "  --smoke-screenshot FILE  save a PNG picture of the window to FILE and exit 0; with\n"
    "                           --connect, first connect and wait for the first graph\n"
    "                           point, or exit 1 with the reason when the connect fails\n"
    "  --test-hook              take line commands on standard input that drive the\n"
    "                           window (select, connect, tab, press, set, texts, ...)\n"
    "  --help                   print this text and exit\n"
    "  --version                print the console's version and exit\n"
    "\n"
    "Qt's own options (-platform offscreen, ...) are taken too. Without a display, run it\n"
    "with QT_QPA_PLATFORM=offscreen or under xvfb-run.\n";

void usage() { std::cerr << kUsage; }

// Answered before the window toolkit starts, so they work without a display.
std::optional<int> answerWithoutWindow(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage << "\n" << kHelp;
      return 0;
    }
    if (a == "--version") {
      std::cout << "lorvex-gui " << lorvex::kConsoleVersion << "\n";
      return 0;
    }
  }
  return std::nullopt;
}

// Qt has already taken its own options (-platform and so on) out of the list.
std::optional<Options> parseOptions(const QStringList& args) {
  Options o;
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--port" && hasValue) {
      o.port = args[++i].toStdString();
    } else if (a == "--smoke-screenshot" && hasValue) {
      o.screenshot = args[++i].toStdString();
    } else if (a == "--serve" && hasValue) {
      o.serve = args[++i].toStdString();
    } else if (a == "--connect") {
      o.connect = true;
    } else if (a == "--test-hook") {
      o.hook = true;
    } else {
      return std::nullopt;
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto rc = answerWithoutWindow(argc, argv)) return *rc;
  QApplication app(argc, argv);
  const auto options = parseOptions(QApplication::arguments());
  if (!options) {
    usage();
    return 2;
  }

  const std::filesystem::path workDir = std::filesystem::current_path();
  // Lives until the process ends: daemon loops use it to the last moment.
  auto* ctx = new lorvex::gui::AppContext(workDir);
  ctx->configuration.start();
  ctx->updateServer.target = lorvex::makeUpdateServerClient(lorvex::updateServerSettings(ctx->configuration));

  auto& p = ctx->parameters;
  lorvex::session::addStartupParameters(p);
  if (options->port) {
    // The Connection tab preselects USER_PORT; PORTOPTION keeps what the command line named.
    p.Add_Parameter(lorvex::keys::USER_PORT, *options->port);
    p.Add_Parameter(lorvex::keys::PORTOPTION, *options->port);
  }

  std::error_code ec;
  std::filesystem::create_directories(workDir / "Logfiles", ec);
  if (ec) lorvex::consoleLine("Could not create Logfiles: " + ec.message());

  auto* window = new lorvex::gui::MainWindow(*ctx);
  window->show();
  // The notebooks exist on screen before the tabs are built.
  QCoreApplication::processEvents();
  window->buildTabs();

  if (options->serve) {
    // Once the tabs are built, so that the box on the Connection tab shows it.
    ctx->remoteListen = *options->serve;
    lorvex::consoleLine(ctx->remote.start(*options->serve).message);
  }

  auto* driver = new lorvex::gui::ConsoleDriver(*window);
  if (options->hook) driver->startHook();
  if (options->connect && options->screenshot) {
    driver->connectHeadless(QString::fromStdString(*options->screenshot));
  } else if (options->connect) {
    driver->connectAtStart();
  } else if (options->screenshot) {
    const QString file = QString::fromStdString(*options->screenshot);
    QTimer::singleShot(1000, window, [window, file] {
      const bool saved = window->grab().save(file, "PNG");
      if (!saved) lorvex::consoleLine("Could not save the screenshot to " + file.toStdString());
      window->on_closing(saved ? 0 : 1);
    });
  }
  return QApplication::exec();
}
