#pragma once
// lorvexctl's `serve`: the console without a window. It listens for remote control
// (loopback unless told otherwise; port 0 takes a free one), then runs the window's
// connect sequence on the port, its polling (the DATA log), its COMS log and its
// watchdog, until Ctrl-C or SIGTERM, or until the watchdog ends a connection whose device
// stopped answering. Clients (PyVISA, lxi, `lorvexctl read` on the same port) reach the
// device through it, as through the window's --serve.

#include <string>

namespace lorvex::ctl {

struct ServeOptions {
  std::string port;
  bool chassis = false;
  std::string listen = "127.0.0.1:5025";
};

// Runs the command; the exit code: 0 stopped by a signal, 1 the server or the connect
// refused (the reason on stderr), 3 the device stopped answering.
int serveCommand(const ServeOptions& options);

}  // namespace lorvex::ctl
