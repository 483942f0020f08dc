// lorvex-gui: the console's window.
//
//   lorvex-gui [--port PATH] [--connect] [--smoke-screenshot FILE] [--test-hook]
//
// --port names the serial port the Connection tab preselects. --smoke-screenshot
// starts, lets the tabs build, saves a PNG of the window, runs the close protocol
// and exits (0 when the picture was saved); with --connect it first presses Connect
// and waits for the first graph point (exit 0) or the failure of the connect
// sequence (exit 1, with the status line's text). --connect alone presses Connect
// once the window is up and leaves the window open. --test-hook takes line commands
// on standard input (see ConsoleDriver). All work with QT_QPA_PLATFORM=offscreen.

#include <QApplication>
#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "AppContext.h"
#include "ConsoleDriver.h"
#include "MainWindow.h"
#include "session/StartupParameters.h"
#include "state/ParameterKeys.h"
#include "state/UpdateServerClient.h"

namespace {

struct Options {
  std::optional<std::string> port;
  std::optional<std::string> screenshot;
  bool connect = false;
  bool hook = false;
};

void usage() { std::cerr << "usage: lorvex-gui [--port PATH] [--connect] [--smoke-screenshot FILE] [--test-hook]\n"; }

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
