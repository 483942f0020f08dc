#include "link/ITLARouting.h"

#include <thread>

#include "link/CoBriteLink.h"
#include "link/ITLAComms.h"
#include "link/LinkContext.h"
#include "link/LinkError.h"
#include "link/NumberText.h"
#include "link/SCPI.h"
#include "link/SerialPort.h"

namespace lorvex {

namespace {
constexpr int kCoBriteBaud = 115200;
constexpr int kProbeTries = 5;
}  // namespace

ITLARouting::ITLARouting(ITLAComms& comms, SCPI& scpi, LinkContext& context, PortLister listPorts)
    : comms_(comms), scpi_(scpi), context_(context), listPorts_(std::move(listPorts)) {}

ITLARouting::~ITLARouting() { ITLADisconnect(); }

std::shared_ptr<SerialPort> ITLARouting::link() const {
  std::lock_guard lock(mutex_);
  return sercon_;
}

Reply ITLARouting::ITLA(int reg, int data, int rw) {
  bool scpi;
  std::shared_ptr<SerialPort> port;
  {
    std::lock_guard lock(mutex_);
    port = sercon_;
    scpi = scpiActive_;
  }
  if (!port || scpi) return Reply::none();
  // A transport failure and an abandoned request both end so: console line, one more failure, 65535.
  const auto failed = [&] {
    context_.console("exception received; register " + std::to_string(reg) + " data " + std::to_string(data) + " rw " +
                     std::to_string(rw));
    ++timeoutcounter_;
    // The status tells this 65535 from a device's own word 0xFFFF, which comes with a reply.
    comms_.setLastError(ITLA_CPERROR);
    return Reply::number(kTransportError);
  };
  try {
    Reply r = comms_.ITLA(*port, reg, data, rw);
    if (r == kNoAnswer) {
      ++timeoutcounter_;
    } else {
      timeoutcounter_ = 0;
    }
    return r;
  } catch (const RequestAbandoned&) {
    // The queue was emptied under us. Emptying it again would abandon the requests
    // made since, and theirs the next ones.
    return failed();
  } catch (const LinkError&) {
    // Only the link's own failures: a fault in our code must not pass for a bad cable.
    Reply r = failed();
    comms_.ClearQueue(-1);
    return r;
  }
}

Reply ITLARouting::ITLA(const std::string& command) {
  bool scpi;
  std::shared_ptr<SerialPort> port;
  {
    std::lock_guard lock(mutex_);
    port = sercon_;
    scpi = scpiActive_;
  }
  if (!port || !scpi) return Reply::none();
  const auto reply = scpi_.transact(*port, command);
  return reply ? Reply::text(*reply) : Reply::none();
}

int ITLARouting::ITLALastError() const { return comms_.ITLALastError(); }

std::pair<FrameWord, FrameWord> ITLARouting::lastpackets() const { return {comms_.lastsend(), comms_.lastreceive()}; }

bool ITLARouting::SCPIactive() const {
  std::lock_guard lock(mutex_);
  return scpiActive_;
}

bool ITLARouting::connected() const {
  std::lock_guard lock(mutex_);
  return sercon_ != nullptr;
}

void ITLARouting::ITLASetPlatform(bool coBrite) { comms_.ITLASetPlatform(coBrite); }

std::string ITLARouting::portKey(const std::string& name) {
  const auto at = name.find("COM");
  return at == std::string::npos ? name : name.substr(at);
}

bool ITLARouting::ITLAConnect(const std::string& port, int baudrate) {
  ITLAComms::Opened opened = comms_.ITLAConnect(port, baudrate);
  std::lock_guard lock(mutex_);
  lastOpenMessage_ = opened.message;
  if (opened.code == ITLA_ERROR_SCPI) {
    OpenResult text = scpi_.SCPIConnect(port, baudrate);
    if (!text.port) {
      // Like any failed opening: no records of an earlier link may outlive it.
      lastOpenMessage_ = text.message;
      activeport_.reset();
      baud_.reset();
      return false;
    }
    sercon_ = std::move(text.port);
    scpiActive_ = true;
    activeport_ = portKey(port);
    baud_ = baudrate;
    return true;
  }
  if (!opened.port) {
    // Port not opened, or no device answered: the router stays closed.
    activeport_.reset();
    baud_.reset();
    return false;
  }
  baud_ = opened.port->baudRate();
  sercon_ = std::move(opened.port);
  scpiActive_ = false;
  activeport_ = portKey(port);
  return true;
}

bool ITLARouting::openFixed(const std::string& port, int baudrate) {
  OpenResult opened = openSerialPort(port, baudrate, 0.25);
  std::lock_guard lock(mutex_);
  lastOpenMessage_ = opened.message;
  if (!opened.port) {
    comms_.setLastError(ITLA_ERROR_SERPORT);
    return false;
  }
  sercon_ = std::move(opened.port);
  scpiActive_ = false;
  activeport_ = portKey(port);
  baud_ = baudrate;
  return true;
}

void ITLARouting::ITLADisconnect() {
  std::shared_ptr<SerialPort> port;
  bool scpi;
  {
    std::lock_guard lock(mutex_);
    port = std::move(sercon_);
    sercon_.reset();
    scpi = scpiActive_;
    scpiActive_ = false;
  }
  if (!port) return;
  // Close only once no request is on the wire, so no exchange is cut in half.
  if (scpi) {
    scpi_.close(*port);
  } else {
    comms_.closePort(*port);
  }
}

bool ITLARouting::ITLAChangeBaudrate(int newrate) {
  std::shared_ptr<SerialPort> port;
  bool scpi;
  {
    std::lock_guard lock(mutex_);
    port = sercon_;
    scpi = scpiActive_;
  }
  if (!port) return false;
  const bool ok = scpi ? scpi_.changeBaudRate(*port, newrate) : port->setBaudRate(newrate);
  if (ok) {
    std::lock_guard lock(mutex_);
    baud_ = newrate;
  }
  return ok;
}

std::optional<int> ITLARouting::ITLAGetBaudrate() const {
  std::lock_guard lock(mutex_);
  return baud_;
}

std::optional<std::string> ITLARouting::activePort() const {
  std::lock_guard lock(mutex_);
  return activeport_;
}

std::string ITLARouting::lastOpenMessage() const {
  std::lock_guard lock(mutex_);
  return lastOpenMessage_;
}

bool ITLARouting::PortPresent() const {
  std::optional<std::string> active = activePort();
  if (!active) return false;
  // Windows names ports regardless of case, and a driver may list COM3 as com3.
  const std::string wanted = numtext::upper(*active);
  if (wanted.rfind("COM", 0) == 0) {
    const std::vector<PortInfo> listed = listPorts_ ? listPorts_() : std::vector<PortInfo>{};
    for (const auto& p : listed) {
      const std::string device = numtext::upper(p.device);
      if (device.find("COM") != std::string::npos && portKey(device) == wanted) return true;
    }
    return false;
  }
  // Device paths: the node itself tells, also for ports no listing shows (pseudo-terminals).
  return serialDevicePresent(*active);
}

bool ITLARouting::CheckCoBrite(const std::string& port) {
  context_.setMessage("Checking for CoBrite");
  timeoutcounter_ = 0;
  const auto wait = comms_.collectWait();
  for (int attempt = 0; attempt < kProbeTries; ++attempt) {
    OpenResult opened = openSerialPort(port, kCoBriteBaud, 1.0);
    if (!opened.port) {
      context_.setMessage("Port cannot be opened");
      return false;
    }
    SerialPort& sercon = *opened.port;
    writeText(sercon, "*IDN?;");
    const std::string answer = collectAnswer(sercon, wait, context_);
    if (answer.empty()) {
      sercon.close();
      return false;
    }
    if (answer.find("IDP") != std::string::npos || answer.find("CBDX") != std::string::npos) {
      if (answer.find("CBDX") != std::string::npos) {
        comms_.ITLASetDX(true);
        int mask = 0;
        for (int slot = 1; slot <= 4; ++slot) {
          writeText(sercon, "WAV? 1,1," + std::to_string(slot) + ";");
          if (collectAnswer(sercon, wait, context_).find("illegal") == std::string::npos) mask |= 1 << (slot - 1);
        }
        context_.setDXchannels(mask);
        for (int slot = 1; slot <= 4; ++slot) {
          if (mask & (1 << (slot - 1))) {
            comms_.ITLASetCoBriteSlot(slot);
            break;
          }
        }
      }
      context_.setMessage("CoBrite found");
      sercon.close();
      return true;
    }
    sercon.close();
  }
  context_.setMessage("No CoBrite found");
  return false;
}

}  // namespace lorvex
