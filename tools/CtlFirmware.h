#pragma once
// lorvexctl's `firmware FILE`: the FW Upgrade tab's download on the command line, with
// a progress line on stderr. Ctrl-C stops it as the tab's Stop does.

#include <filesystem>
#include <string>

namespace lorvex::ctl {

struct FirmwareOptions {
  std::string port;
  bool chassis = false;
  std::filesystem::path file;
};

// Exit codes of `firmware` beyond CtlSupport.h's (0 done, 1 port, no device or a text
// device, 2 usage or an unreadable FILE: also one that is not a regular file, empty or
// larger than session::kRayBytesLimit, refused before it is read).
inline constexpr int kExitDownloadFailed = 6;   // the download ended with a failure report (a lost port too)
inline constexpr int kExitDownloadStopped = 7;  // Ctrl-C: aborted, old rate back, old firmware kept

// Runs the command; the exit code.
int firmwareCommand(const FirmwareOptions& options);

}  // namespace lorvex::ctl
