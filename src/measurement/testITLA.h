#pragma once
// One register reading of a measurement set: where to read it, and how its raw
// answer becomes a value in engineering units.

#include <string>
#include <utility>

#include "link/ITLAConstants.h"
#include "link/Reply.h"

namespace lorvex {

class RegisterLink;
namespace channels {
struct Channel;
}

class testITLA {
 public:
  int Register() const { return register_; }
  testITLA& Register(int r) {
    register_ = r;
    return *this;
  }
  int Data() const { return data_; }
  testITLA& Data(int d) {
    data_ = d;
    return *this;
  }
  bool AEA() const { return aea_; }
  testITLA& AEA(bool a) {
    aea_ = a;
    return *this;
  }
  // Which 16-bit word of an AEA answer holds the value.
  int AEAcount() const { return aeacount_; }
  testITLA& AEAcount(int c) {
    aeacount_ = c;
    return *this;
  }
  double Modifier() const { return modifier_; }
  testITLA& Modifier(double m) {
    modifier_ = m;
    return *this;
  }
  const std::string& Name() const { return name_; }
  testITLA& Name(std::string n) {
    name_ = std::move(n);
    return *this;
  }
  bool Signed() const { return signed_; }
  testITLA& Signed(bool s) {
    signed_ = s;
    return *this;
  }
  double Min() const { return min_; }
  testITLA& Min(double m) {
    min_ = m;
    return *this;
  }
  double Max() const { return max_; }
  testITLA& Max(double m) {
    max_ = m;
    return *this;
  }

  // Reads the register once and keeps the answer with the status it left.
  void Run(RegisterLink& link);
  const Reply& result() const { return result_; }
  void setResult(Reply r, int status = ITLA_NOERROR) {
    result_ = std::move(r);
    status_ = status;
    polled_ = true;
  }
  // Whether a request has been made: before it, Result() is the starting 0, which no
  // device sent.
  bool polled() const { return polled_; }
  // False when the last request got no answer: no value, 65536, 65535, a text where a
  // number belongs, or a string whose fetch stopped at a failed read.
  bool answered() const;
  // The last answer scaled and clamped; NaN when it was no answer, so that nothing
  // the device did not send passes for a reading. Never fails.
  double Result() const;

 private:
  double scaled(long raw) const;

  int register_ = 0;
  int data_ = 0;
  Reply result_ = Reply::number(0);
  int status_ = ITLA_NOERROR;  // ITLALastError() right after the request
  bool polled_ = false;
  bool aea_ = false;
  int aeacount_ = 0;
  double modifier_ = 1.0;
  std::string name_;
  bool signed_ = false;
  double min_ = -1000000000.0;
  double max_ = 1000000000.0;
};

// A plain unsigned reading with the default limits.
testITLA registerread(int reg, int data, double modifier, const std::string& name);
// The reading of a channel's row.
testITLA channelReading(const channels::Channel& row);

}  // namespace lorvex
