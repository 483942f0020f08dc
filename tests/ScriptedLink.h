#pragma once
// The one fake RegisterLink of the tests: its device is a table. Registers answer a
// value or bytes with a status, by register or by register and data; text commands
// answer a reply text. Every request is recorded in order.
//
// What a register without an answer does is the test's explicit choice (`Unknown`),
// since tests of refusals, of polling and of failed transactions need different ones.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/ITLAConstants.h"
#include "link/RegisterLink.h"

namespace lorvex::testing {

class ScriptedLink : public RegisterLink {
 public:
  enum class Unknown {
    Refused,    // number 0 with ITLA_EXERROR: a device that refuses the register
    ReadsZero,  // number 0 without an error: a device that reads everything as 0
    NoReply,    // no reply at all: the transaction failed
  };
  struct Answer {
    Reply reply = Reply::number(0);
    int status = ITLA_NOERROR;
  };
  struct Request {
    int reg, data, rw;
  };

  explicit ScriptedLink(Unknown unknown) : unknown_(unknown) {}

  std::map<int, Answer> reads;                              // by register, whatever the data
  std::map<std::pair<int, int>, Answer> readsByData;        // by register and data; before `reads`
  std::function<Answer(int reg, int data)> onRead;          // overrides both tables when set
  std::function<Answer(int reg, int data)> onWrite;         // default: echo with status 0
  std::function<void()> duringRequest;                      // runs inside every register request
  std::map<std::string, std::optional<std::string>> texts;  // a missing or empty entry fails
  std::vector<Request> log;
  std::vector<std::string> sent;  // text commands, in order

  void set(int reg, long value, int status = ITLA_NOERROR) { reads[reg] = {Reply::number(value), status}; }
  void setText(int reg, std::string bytes) { reads[reg] = {Reply::bytes(std::move(bytes)), ITLA_NOERROR}; }
  void setFor(int reg, int data, Reply reply) { readsByData[{reg, data}] = {std::move(reply), ITLA_NOERROR}; }

  Reply ITLA(int reg, int data, int rw) override {
    log.push_back({reg, data, rw});
    if (duringRequest) duringRequest();
    const Answer a = rw ? (onWrite ? onWrite(reg, data) : Answer{Reply::number(data), ITLA_NOERROR}) : read(reg, data);
    status_ = a.status;
    return a.reply;
  }
  Reply ITLA(const std::string& command) override {
    sent.push_back(command);
    const auto it = texts.find(command);
    if (it == texts.end() || !it->second) return Reply::none();
    return Reply::text(*it->second);
  }
  int ITLALastError() const override { return status_; }

  std::vector<Request> writes() const {
    std::vector<Request> w;
    for (const auto& r : log)
      if (r.rw) w.push_back(r);
    return w;
  }
  // (register, data) of every request, reads and writes alike.
  std::vector<std::pair<int, int>> requested() const {
    std::vector<std::pair<int, int>> r;
    for (const auto& q : log) r.emplace_back(q.reg, q.data);
    return r;
  }

 private:
  Answer read(int reg, int data) const {
    if (onRead) return onRead(reg, data);
    if (auto it = readsByData.find({reg, data}); it != readsByData.end()) return it->second;
    if (auto it = reads.find(reg); it != reads.end()) return it->second;
    switch (unknown_) {
      case Unknown::Refused:
        return {Reply::number(0), ITLA_EXERROR};
      case Unknown::ReadsZero:
        return {Reply::number(0), ITLA_NOERROR};
      case Unknown::NoReply:
        break;
    }
    return {Reply::none(), ITLA_NOERROR};
  }

  Unknown unknown_;
  int status_ = ITLA_NOERROR;
};

}  // namespace lorvex::testing
