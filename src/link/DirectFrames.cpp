#include "link/DirectFrames.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "link/ITLAComms.h"
#include "link/LinkError.h"

namespace lorvex {

namespace {

bool writeByte(SerialPort& port, int value) {
  const std::uint8_t b = byteconv(value);
  return port.write(&b, 1);
}

// A whole reply, checksum good, that names another register than the request's.
bool forAnotherRegister(const ReplyValues& r, int reg) {
  if (frameWord(r) == kFailedReadWord || !checksumOk(r) || r.b1 == reg) return false;
  // A text device answers any four bytes with "AAAA"; link opening knows it by that NOP reply.
  return !(reg == REG_Nop && r.data() == DirectFrames::kSCPIMark);
}

// The rates probed at opening, in order: the remembered one once, the requested one,
// then the whole probe list (so 4800 is never probed and 9600 usually twice).
std::vector<int> probeOrder(int requested, std::optional<int> remembered) {
  std::vector<int> rates;
  rates.reserve(ITLAComms::kProbeRates.size() + 2);
  if (remembered) rates.push_back(*remembered);
  rates.push_back(requested);
  for (const int rate : ITLAComms::kProbeRates) rates.push_back(rate);
  return rates;
}

enum class Probe { Answered, TextDevice, Silent };

// NOP, then OOP: either answered without error finds the device.
Probe probe(ITLAComms& link, SerialPort& sercon) {
  int s1 = ITLA_CPERROR, s2 = ITLA_CPERROR;
  try {
    const Reply nop = link.ITLA(sercon, REG_Nop, 0, 0);
    s1 = link.ITLALastError();
    if (nop == DirectFrames::kSCPIMark) return Probe::TextDevice;
    link.ITLA(sercon, REG_Oop, 0, 0);
    s2 = link.ITLALastError();
  } catch (const LinkError&) {
    // Another thread emptied the queue under the probe: count it as no answer.
  }
  return s1 == ITLA_NOERROR || s2 == ITLA_NOERROR ? Probe::Answered : Probe::Silent;
}

// Wakes the device at a new rate: single zeros until it answers, then forgets the answer.
void wake(SerialPort& sercon) {
  for (int i = 0; i < 5; ++i) {
    if (sercon.waiting() >= 4) break;
    const std::uint8_t zero = 0;
    sercon.write(&zero, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  sercon.discardInput();
}

}  // namespace

OpenedLink DirectFrames::open(ITLAComms& link, const PortOpener& opener, const std::string& port, int baudrate,
                              std::optional<int> rememberedRate) {
  link.setLastError(ITLA_NOERROR);
  const std::vector<int> rates = probeOrder(baudrate, rememberedRate);
  OpenResult opened = opener(port, rates.front(), kRegisterReadTimeout);
  if (!opened.port) return link.failedOpening(ITLA_ERROR_SERPORT, ITLA_ERROR_SERPORT, opened.message);
  std::unique_ptr<SerialPort> sercon = std::move(opened.port);
  for (std::size_t next = 1;; ++next) {
    const Probe found = probe(link, *sercon);
    if (found == Probe::TextDevice) {
      sercon->close();
      OpenedLink out;
      out.code = ITLA_ERROR_SCPI;  // the probe's status stays
      return out;
    }
    if (found == Probe::Answered) {
      OpenedLink out;
      out.port = std::move(sercon);
      return out;
    }
    sercon->close();
    if (next == rates.size()) return link.failedOpening(ITLA_ERROR_SERBAUD, ITLA_ERROR_SERBAUD);
    OpenResult again = opener(port, rates[next], kRegisterReadTimeout);
    if (!again.port) return link.failedOpening(ITLA_ERROR_SERPORT, ITLA_ERROR_SERBAUD, again.message);
    sercon = std::move(again.port);
    wake(*sercon);
  }
}

Transport::SendResult DirectFrames::Send_command(SerialPort& sercon, int b0, int b1, int b2, int b3) {
  if (!writeByte(sercon, b0) || !writeByte(sercon, b1) || !writeByte(sercon, b2)) return SendResult::Failed;
  // A byte waiting after the first three means the device took stray bytes as the
  // start of a frame and has already answered.
  const long waiting = sercon.waiting();
  if (waiting < 0) return SendResult::Failed;
  if (waiting > 0) return realign(sercon) ? SendResult::Realigned : SendResult::Failed;
  writeByte(sercon, b3);
  return SendResult::Sent;
}

// Drops what came early, then single zero bytes complete the device's half frame
// (it answers once four have gathered). False when it never answers.
bool DirectFrames::realign(SerialPort& sercon) {
  if (!sercon.discardInput()) return false;
  int zeros = 0;
  while (zeros < kMaxRepairZeros) {
    const long w = sercon.waiting();
    if (w < 0) return false;
    if (w >= 4) break;
    if (!writeByte(sercon, 0)) return false;
    ++zeros;
    std::this_thread::sleep_for(repairGap_);
  }
  if (zeros >= kMaxRepairZeros) return false;
  return sercon.discardInput();
}

Transport::Received DirectFrames::Receive_response(SerialPort& sercon) {
  std::uint8_t bytes[4];
  Received r;
  // Each byte still to come is waited for up to the time-out, as four single-byte reads
  // would; bytes that are already in are taken together.
  std::size_t have = 0;
  bool complete = true;
  while (complete && have < 4) {
    const long got = sercon.readSome(bytes + have, 4 - have);
    if (got <= 0) complete = false;
    else have += static_cast<std::size_t>(got);
  }
  if (complete) r.values = {bytes[0], bytes[1], bytes[2], bytes[3]};
  r.status = checksumOk(r.values) ? (r.values.b0 & 3) : ITLA_CSERROR;
  return r;
}

Transport::Received DirectFrames::exchange(SerialPort& sercon, const Frame& frame) {
  for (int attempt = 0; attempt <= kMaxResends; ++attempt) {
    const SendResult sent = Send_command(sercon, frame[0], frame[1], frame[2], frame[3]);
    if (sent == SendResult::Realigned) continue;
    // Our frame never went out whole (a port error, or a repair that gave up): bytes
    // waiting now answer something else, and must not pass for our reply.
    if (sent == SendResult::Failed) break;
    const Received reply = Receive_response(sercon);
    if (!forAnotherRegister(reply.values, frame[1])) return reply;
    // Out of step, seen late: the device took stray bytes and our first three for
    // a frame, but its answer was not yet in when we looked after byte 2. That
    // answer is not ours, and our byte 3 now starts the device's next frame.
    if (!realign(sercon)) break;
  }
  // Not sent, or still out of step after every resend we allow: fail like a missing reply.
  return {kFailedReply, ITLA_CPERROR};
}

Transport::Fetched DirectFrames::AEA(SerialPort& sercon, int bytecount, int status, const Closing& closing) {
  Fetched out{{}, status};
  const auto frame = buildRequest(REG_AeaEar, 0, false);
  const auto wanted = static_cast<std::size_t>(std::clamp(bytecount, 0, kMaxAeaBytes));
  while (out.bytes.size() < wanted) {
    if (closing()) {
      out.status = ITLA_CPERROR;  // cut short: not a whole string
      break;
    }
    const Received r = exchange(sercon, frame);
    out.status = r.status;
    // A failed read's 256 and 0 land as two zero bytes.
    out.bytes += static_cast<char>(r.values.b2 & 0xFF);
    out.bytes += static_cast<char>(r.values.b3 & 0xFF);
    // No answer, a garbled one or a refusal: the device has stopped handing the
    // string out, or is gone. Reading on would only hold the port.
    if (r.status != ITLA_NOERROR) break;
  }
  return out;
}

}  // namespace lorvex
