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

class CommunicationLog {
 public:
  struct Entry {
    FrameWord rx = 0;
    FrameWord tx = 0;
  };

  CommunicationLog(LinkContext& context, std::filesystem::path logDir);
  ~CommunicationLog();
  CommunicationLog(const CommunicationLog&) = delete;
  CommunicationLog& operator=(const CommunicationLog&) = delete;

  void Add(FrameWord rx, FrameWord tx);
  std::size_t length() const;
  std::optional<FrameWord> Send(std::size_t loc) const;
  std::optional<FrameWord> Receive(std::size_t loc) const;
  // The whole ring, oldest first, taken under one hold of the lock.
  std::vector<Entry> entries() const;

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

  // One line of the COMS file, without its line end.
  static std::string formatLine(double seconds, FrameWord tx, FrameWord rx);

 private:
  void openLocked();

  static constexpr std::size_t kKeep = 50;  // trimmed to this before each append: 51 at most

  LinkContext& context_;
  std::filesystem::path logDir_;
  mutable std::mutex mutex_;
  std::deque<Entry> ring_;
  bool allowlog_ = false;
  bool logopen_ = false;
  std::unique_ptr<LineWriter> file_;
};

}  // namespace lorvex
