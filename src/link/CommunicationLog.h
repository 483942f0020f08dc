#pragma once
// The packet ring of the last register exchanges, and the COMS file once allowed.

#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/Frame.h"
#include "link/LineWriter.h"

namespace lorvex {

class LinkContext;
class LogStatus;

class CommunicationLog {
 public:
  struct Entry {
    FrameWord rx = 0;
    FrameWord tx = 0;
    bool chassis = false;  // through a chassis: rx is made from its text, with no checksum
    // Who asked: a remote client's address ("127.0.0.1:50312"); empty for the console's own.
    std::string client = {};
  };

  // `status`, when given, hears of the file failing and working again.
  CommunicationLog(LinkContext& context, std::filesystem::path logDir, LogStatus* status = nullptr);
  ~CommunicationLog();
  CommunicationLog(const CommunicationLog&) = delete;
  CommunicationLog& operator=(const CommunicationLog&) = delete;

  void Add(FrameWord rx, FrameWord tx, bool chassis = false, const std::string& client = {});
  std::size_t length() const;
  std::optional<FrameWord> Send(std::size_t loc) const;
  std::optional<FrameWord> Receive(std::size_t loc) const;
  // The whole ring, oldest first, taken under one hold of the lock.
  std::vector<Entry> entries() const;

  // Allows the COMS file from now on; a file that could not be created is tried
  // again at the next exchange.
  void AllowLog();
  void OpenLog();

  bool allowed() const;
  // Path of the COMS file once created; empty before.
  std::filesystem::path filePath() const;
  // Returns once every line so far is in the COMS file.
  void flush();
  // The same within `limit`; true when every line is in the file (or there is none).
  bool flush(std::chrono::milliseconds limit);
  // The name of the thread that writes the COMS file; empty while there is none.
  std::string writerThread() const;

  // One line of the COMS file, without its line end. A remote client's exchange ends in
  // "Client = ADDRESS " after the words, so readers of the older lines read these too.
  static std::string formatLine(double seconds, FrameWord tx, FrameWord rx, const std::string& client = {});

 private:
  void openLocked();
  void writerState(const std::filesystem::path& path, const LineWriter::State& state);

  static constexpr std::size_t kKeep = 50;  // trimmed to this before each append: 51 at most

  LinkContext& context_;
  std::filesystem::path logDir_;
  LogStatus* status_;
  mutable std::mutex mutex_;
  std::deque<Entry> ring_;
  bool allowlog_ = false;
  bool logopen_ = false;
  bool createFailed_ = false;  // the last try to create the file failed
  std::unique_ptr<LineWriter> file_;
  std::optional<double> origin_;  // clock reading at the file's first line
};

}  // namespace lorvex
