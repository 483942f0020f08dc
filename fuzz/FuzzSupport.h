#pragma once
// Shared by the fuzz targets: a broken property aborts so libFuzzer keeps the input,
// a fetcher that serves the fuzz input as the page, a reader over the input's bytes
// and a register device whose answers are taken from them.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "link/ITLAConstants.h"
#include "link/NumberText.h"
#include "link/RegisterLink.h"
#include "link/Reply.h"
#include "state/PageFetcher.h"

#include <unistd.h>

namespace lorvex::fuzzing {

inline void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

// The number an operator typed into an entry, blanks around it allowed; none for a blank entry.
inline std::optional<double> typed(const std::string& text) {
  const auto a = text.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return std::nullopt;
  return numtext::parseDecimal(text.substr(a, text.find_last_not_of(" \t\r\n") + 1 - a));
}

// A folder of this run for targets that read files, removed when the run ends.
inline const std::filesystem::path& scratchFolder() {
  struct Folder {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("lorvex-fuzz-" + std::to_string(::getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Folder folder;
  return folder.path;
}

struct OnePage : lorvex::PageFetcher {
  std::string page;
  std::optional<std::string> get(const std::string&) override { return page; }
};

// The fuzz input read front to back; past its end every byte reads 0.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::size_t left() const { return empty() ? 0 : size_ - at_; }
  std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }
  int word() {
    const int hi = byte();
    return hi << 8 | byte();
  }
  // A text of up to `max` bytes, its length taken from the input first.
  std::string text(std::size_t max = 255) {
    std::size_t n = byte();
    if (n > max) n = max;
    if (n > left()) n = left();
    std::string s(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return s;
  }
  // Everything not read yet.
  std::string rest() {
    std::string s(reinterpret_cast<const char*>(data_ + at_), left());
    at_ = size_;
    return s;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A register device whose every answer comes from the input: one byte picks the
// kind and status, then the value. Answers are what the router can hand out: a word
// 0..65535 with a status, 65536 with status 3 (no reply), 65535 (transport error), a
// byte string (AEA), or nothing (link closed). Once the input is used up every request
// gets nothing, so loops that read until the link goes end with the input.
class StreamLink : public RegisterLink {
 public:
  struct Request {
    int reg, data, rw;
    Reply reply;
    int status;
  };
  explicit StreamLink(Bytes& in) : in_(in) {}

  std::vector<Request> log;
  std::vector<std::string> sent;  // text commands, in order
  std::vector<Reply> replies;     // and their replies

  Reply ITLA(int reg, int data, int rw) override {
    Reply r = answer();
    log.push_back({reg, data, rw, r, status_});
    return r;
  }
  // A text device's reply: a text from the input, or nothing once it is used up.
  Reply ITLA(const std::string& command) override {
    sent.push_back(command);
    replies.push_back(in_.empty() ? Reply::none() : Reply::text(in_.text(64)));
    return replies.back();
  }
  int ITLALastError() const override { return status_; }

  // The requests with this register and data, in order.
  std::vector<Request> to(int reg, int data, int rw) const {
    std::vector<Request> found;
    for (const auto& q : log)
      if (q.reg == reg && q.data == data && q.rw == rw) found.push_back(q);
    return found;
  }

 private:
  Reply answer() {
    if (in_.empty()) {
      status_ = ITLA_NOERROR;
      return Reply::none();
    }
    const std::uint8_t kind = in_.byte();
    static constexpr int kStatuses[] = {ITLA_NOERROR, ITLA_EXERROR, ITLA_AEERROR, ITLA_CPERROR, ITLA_CSERROR};
    status_ = kStatuses[(kind >> 3) % 5];
    switch (kind & 7) {
      case 0:
      case 1:
      case 2:
        return Reply::number(in_.word());
      case 3:
        return Reply::number(in_.byte());  // small values are what registers mostly hold
      case 4:
        status_ = ITLA_CPERROR;
        return Reply::number(kNoAnswer);
      case 5:
        return Reply::number(kTransportError);
      case 6:
        return Reply::bytes(in_.text(64));
      default:
        return Reply::none();
    }
  }

  Bytes& in_;
  int status_ = ITLA_NOERROR;
};

}  // namespace lorvex::fuzzing
