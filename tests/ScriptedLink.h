#pragma once
// A RegisterLink whose device is a table: each register answers a value (or a
// string) with a status; writes are recorded in order.

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "link/ITLAConstants.h"
#include "link/RegisterLink.h"

namespace lorvex::testing {

class ScriptedLink : public RegisterLink {
 public:
  struct Answer {
    Reply reply = Reply::number(0);
    int status = ITLA_NOERROR;
  };
  struct Request {
    int reg, data, rw;
  };

  std::map<int, Answer> reads;   // by register; unknown registers answer XE
  std::function<Answer(int reg, int data)> onWrite;  // default: echo with status 0
  std::function<Answer(int reg, int data)> onRead;   // overrides `reads` when set
  std::vector<Request> log;

  void set(int reg, long value, int status = ITLA_NOERROR) { reads[reg] = {Reply::number(value), status}; }
  void setText(int reg, std::string bytes) { reads[reg] = {Reply::bytes(std::move(bytes)), ITLA_NOERROR}; }

  Reply ITLA(int reg, int data, int rw) override {
    log.push_back({reg, data, rw});
    Answer a;
    if (rw) {
      a = onWrite ? onWrite(reg, data) : Answer{Reply::number(data), ITLA_NOERROR};
    } else if (onRead) {
      a = onRead(reg, data);
    } else if (auto it = reads.find(reg); it != reads.end()) {
      a = it->second;
    } else {
      a = {Reply::number(0), ITLA_EXERROR};
    }
    status_ = a.status;
    return a.reply;
  }
  Reply ITLA(const std::string&) override { return Reply::none(); }
  int ITLALastError() const override { return status_; }

  std::vector<Request> writes() const {
    std::vector<Request> w;
    for (const auto& r : log)
      if (r.rw) w.push_back(r);
    return w;
  }

 private:
  int status_ = ITLA_NOERROR;
};

}  // namespace lorvex::testing
