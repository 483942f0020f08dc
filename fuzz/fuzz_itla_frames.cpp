// Fuzzes the register link over a port whose device says whatever the input says:
// replies with good and bad checksums, early answers, answers for other registers,
// string announcements, silence and port errors, directly or through a chassis.
//
// Input: byte 0 holds flags (bit 0: chassis platform, bit 1: DX chassis); byte 1
// the number of requests less one (low three bits); then four bytes a request
// (register, data high, data low, read/write in bit 0); the rest is the device. For
// each byte the console writes (each command on a chassis), the device takes one
// control byte: bit 7 fails that write (nothing arrives), bit 6 fails the next read, the low bits
// count the bytes that then arrive at the input.
//
// Besides not crashing or hanging: every request ends with a bounded number of
// reads and writes; a reply is either a whole frame with a good checksum for the
// request's register, reported by its status, or reported as a checksum error or
// a missing reply; a string is fetched only for a read announced as one, and holds
// no more than was announced.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>

#include "link/CommunicationLog.h"
#include "link/Frame.h"
#include "link/ITLAComms.h"
#include "link/ITLAConstants.h"
#include "link/LinkContext.h"
#include "link/LinkError.h"
#include "link/SerialPort.h"

#include "FuzzSupport.h"

namespace {

using lorvex::fuzzing::Bytes;
using lorvex::fuzzing::require;

class QuietContext : public lorvex::LinkContext {
 public:
  std::string serial() override { return "fuzz"; }
  std::string timeStamp() override { return "0"; }
  double clockSeconds() override { return 0; }
  void console(const std::string&) override {}
  std::optional<std::string> coBritePassword() override { return std::nullopt; }
  void setMessage(const std::string&) override {}
  void setDXchannels(int) override {}
};

class StreamPort : public lorvex::SerialPort {
 public:
  StreamPort(Bytes& device, bool chassis) : device_(device), chassis_(chassis) {}

  std::size_t reads = 0, writes = 0;

  bool write(const std::uint8_t*, std::size_t n) override {
    ++writes;
    if (n == 0) return true;
    return arrive();
  }
  long read(std::uint8_t* buf, std::size_t n) override {
    ++reads;
    if (failNextRead_) {
      failNextRead_ = false;
      return -1;
    }
    std::size_t k = 0;
    while (k < n && !input_.empty()) {
      buf[k++] = input_.front();
      input_.pop_front();
    }
    return static_cast<long>(k);
  }
  long waiting() override {
    // A chassis' answer comes in pieces while the console polls; once the device
    // has nothing more to say, the port is gone (a silent chassis would only cost time).
    if (chassis_ && input_.empty()) {
      if (device_.empty()) return -1;
      arrive();
    }
    return static_cast<long>(input_.size());
  }
  bool discardInput() override {
    input_.clear();
    return true;
  }
  bool setBaudRate(int b) override {
    baud_ = b;
    return true;
  }
  int baudRate() const override { return baud_; }
  void setReadTimeout(double) override {}
  void close() override { open_ = false; }
  bool isOpen() const override { return open_; }
  const std::string& name() const override { return name_; }
  std::string lastError() const override { return {}; }

 private:
  // The device's move after a write: one control byte, then what it sends.
  bool arrive() {
    if (device_.empty()) return true;
    const std::uint8_t c = device_.byte();
    if (c & 0x80) return false;  // the port failed: nothing went out, nothing comes back
    if (c & 0x40) failNextRead_ = true;
    const std::size_t count = chassis_ ? (c & 0x3F) : (c & 0x0F);
    for (std::size_t i = 0; i < count && !device_.empty(); ++i) input_.push_back(device_.byte());
    return true;
  }

  Bytes& device_;
  bool chassis_;
  std::deque<std::uint8_t> input_;
  bool failNextRead_ = false;
  int baud_ = 9600;
  bool open_ = true;
  std::string name_ = "fuzz";
};

lorvex::ReplyValues valuesOf(lorvex::FrameWord w) {
  return {static_cast<int>(w >> 24 & 0xFF), static_cast<int>(w >> 16 & 0xFF), static_cast<int>(w >> 8 & 0xFF),
          static_cast<int>(w & 0xFF)};
}

struct Request {
  int reg, data;
  bool write;
};

void checkDirect(const lorvex::ITLAComms& link, const Request& q, const lorvex::Reply& r) {
  using namespace lorvex;
  const int status = link.ITLALastError();
  const FrameWord rx = link.lastreceive();
  if (rx == kFailedReadWord) {
    require(r == kNoAnswer, "a missing reply gives 65536");
    require(status == ITLA_CPERROR, "a missing reply leaves status 3");
    return;
  }
  require(rx < kFailedReadWord, "a received word is four bytes");
  const ReplyValues v = valuesOf(rx);
  if (!checksumOk(v)) {
    require(status == ITLA_CSERROR, "a bad checksum is reported as such");
    require(r == v.data(), "a bad checksum still gives the reply's data");
    return;
  }
  require(v.b1 == q.reg || (q.reg == REG_Nop && v.data() == ITLAComms::kSCPIMark),
          "a good reply names the request's register");
  if (!q.write && v.status() == ITLA_AEERROR) {
    require(r.isBytes(), "a read announced as a string fetches it");
    const std::size_t announced = static_cast<std::size_t>(std::min(v.data(), ITLAComms::kMaxAeaBytes));
    const std::size_t whole = announced + announced % 2;
    require(r.str().size() % 2 == 0, "a string comes in pairs of bytes");
    require(r.str().size() <= whole, "no more string than announced");
    require(status != ITLA_NOERROR || r.str().size() == whole, "a string read without error is whole");
    return;
  }
  require(r == v.data(), "the reply's data is the value");
  require(status == v.status(), "the reply's status is the last status");
}

void checkChassis(const lorvex::ITLAComms& link, const Request& q, const lorvex::Reply& r) {
  using namespace lorvex;
  const int status = link.ITLALastError();
  const FrameWord rx = link.lastreceive();
  require(status >= ITLA_NOERROR && status <= ITLA_CPERROR, "a chassis reply's status is two bits");
  if (rx == kFailedReadWord) {
    require(r == kNoAnswer && status == ITLA_CPERROR, "a missing chassis reply gives 65536 and status 3");
    return;
  }
  const ReplyValues v = valuesOf(rx);
  if (!q.write && status == ITLA_AEERROR) {
    require(r.isBytes(), "a chassis read announced as a string gives the string");
    return;
  }
  require(r == v.data(), "the chassis reply's data is the value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lorvex;
  Bytes in(data, size);
  const std::uint8_t flags = in.byte();
  const bool chassis = flags & 1;
  const int requests = 1 + (in.byte() & 7);
  Request plan[8];
  for (int i = 0; i < requests; ++i) {
    plan[i].reg = in.byte();
    plan[i].data = in.word();
    plan[i].write = in.byte() & 1;
  }

  // One link for the whole run, as in the console: each instance keeps a last status
  // per thread for as long as the thread lives.
  static QuietContext context;
  static CommunicationLog log(context, std::filesystem::temp_directory_path());
  static ITLAComms link(log, context, [](const std::string&, int, double) { return OpenResult{}; });
  link.setRepairGap(std::chrono::milliseconds(0));
  link.ITLASetPlatform(chassis);
  link.ITLASetDX(flags & 2);
  StreamPort port(in, chassis);

  // A request's exchanges: its own and one per string pair, each with its resends.
  const std::size_t exchanges = (1 + ITLAComms::kMaxAeaBytes / 2) * (ITLAComms::kMaxResends + 2);
  for (int i = 0; i < requests; ++i) {
    const Request& q = plan[i];
    const std::size_t readsBefore = port.reads, writesBefore = port.writes;
    Reply r;
    try {
      r = link.ITLA(port, q.reg, q.data, q.write ? 1 : 0);
    } catch (const LinkError&) {
      // A chassis string with a field that is no byte: reported to the router.
      require(chassis, "only a chassis string fails as an error");
      continue;
    }
    require(link.queueLength() == 0, "the request leaves the queue");
    require(link.lastsend() == frameWord(buildRequest(q.reg, q.data, q.write)), "the sent word is the request");
    const auto entries = log.entries();
    require(!entries.empty() && entries.back().rx == link.lastreceive() && entries.back().tx == link.lastsend(),
            "the exchange is in the packet ring");
    require(r.isNumber() || r.isBytes(), "a register request gives a number or a string");
    require(!r.isNumber() || (r.number() >= 0 && r.number() <= kNoAnswer), "a value is a word or 65536");
    if (!chassis) {
      // Per exchange: four frame bytes and up to eight zeros a repair; four reads.
      require(port.writes - writesBefore <= exchanges * (4 + ITLAComms::kMaxRepairZeros), "bounded writes");
      require(port.reads - readsBefore <= exchanges * 4, "bounded reads");
      checkDirect(link, q, r);
    } else {
      checkChassis(link, q, r);
    }
  }
  return 0;
}
