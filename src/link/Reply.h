#pragma once
// The result of one request: a register value, an AEA byte string, an SCPI text, or no value.

#include <string>
#include <utility>

namespace lorvex {

class Reply {
 public:
  enum class Kind { None, Number, Bytes, Text };

  Reply() = default;
  static Reply none() { return Reply(); }
  static Reply number(long v) {
    Reply r;
    r.kind_ = Kind::Number;
    r.number_ = v;
    return r;
  }
  static Reply bytes(std::string b) {
    Reply r;
    r.kind_ = Kind::Bytes;
    r.text_ = std::move(b);
    return r;
  }
  static Reply text(std::string t) {
    Reply r;
    r.kind_ = Kind::Text;
    r.text_ = std::move(t);
    return r;
  }

  Kind kind() const { return kind_; }
  bool has_value() const { return kind_ != Kind::None; }
  bool isNumber() const { return kind_ == Kind::Number; }
  bool isBytes() const { return kind_ == Kind::Bytes; }
  bool isText() const { return kind_ == Kind::Text; }
  long number() const { return kind_ == Kind::Number ? number_ : 0; }
  // The bytes of an AEA answer or the text of an SCPI reply.
  const std::string& str() const { return text_; }

  bool operator==(long v) const { return isNumber() && number_ == v; }

 private:
  Kind kind_ = Kind::None;
  long number_ = 0;
  std::string text_;
};

// Sentinels of the request path.
inline constexpr long kNoAnswer = 65536;        // refused by the queue, or no reply
inline constexpr long kTransportError = 65535;  // the router's answer to a transport failure

}  // namespace lorvex
