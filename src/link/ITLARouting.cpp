#include "link/ITLARouting.h"

#include <utility>

#include "link/ChassisBypass.h"
#include "link/CoBriteLink.h"
#include "link/ITLAComms.h"
#include "link/LinkContext.h"
#include "link/LinkError.h"
#include "link/NumberText.h"
#include "link/SCPI.h"
#include "link/SerialPort.h"

namespace lorvex {

namespace {

constexpr int kProbeTries = 5;

// The slots of a DX chassis that hold a laser, as bits (slot 1 in bit 0).
int dxSlotMask(SerialPort& sercon, std::chrono::milliseconds wait, LinkContext& context) {
  int mask = 0;
  for (int slot = 1; slot <= 4; ++slot) {
    writeText(sercon, "WAV? 1,1," + std::to_string(slot) + ";");
    if (collectAnswer(sercon, wait, context).find("illegal") == std::string::npos) mask |= 1 << (slot - 1);
  }
  return mask;
}

}  // namespace

ITLARouting::ITLARouting(ITLAComms& comms, SCPI& scpi, LinkContext& context, PortLister listPorts,
                         PortCheck devicePresent)
    : comms_(comms),
      scpi_(scpi),
      context_(context),
      listPorts_(std::move(listPorts)),
      devicePresent_(std::move(devicePresent)) {}

ITLARouting::~ITLARouting() { ITLADisconnect(); }

ITLARouting::Open ITLARouting::current() const {
  std::lock_guard lock(mutex_);
  return open_;
}

template <class Request>
Reply ITLARouting::guarded(int reg, int data, int rw, Request&& request) {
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
    Reply r = request();
    if (!r.has_value()) return r;  // nothing travelled: a text device takes no register requests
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

Reply ITLARouting::ITLA(int reg, int data, int rw) {
  const Open open = current();
  if (!open.port) return Reply::none();
  return guarded(reg, data, rw, [&] { return open.link->ITLA(*open.port, reg, data, rw); });
}

ITLARouting::Transaction ITLARouting::transaction(std::string client) {
  Open open = current();
  std::unique_ptr<PortTurn> turn;
  try {
    if (open.port) turn = open.link->takeTurn(*open.port, std::move(client));
  } catch (const LinkError&) {
    // The queue was emptied while we waited: no turn, and its requests fail as a
    // request refused by the queue does (they count for the watchdog there).
  }
  return Transaction(*this, std::move(open), std::move(turn));
}

ITLARouting::Transaction::~Transaction() = default;

Reply ITLARouting::Transaction::ITLA(int reg, int data, int rw) {
  if (!open_.port) return Reply::none();
  return router_->guarded(reg, data, rw, [&] {
    if (turn_) return turn_->ITLA(reg, data, rw);
    router_->comms_.setLastError(ITLA_NOERROR);
    return Reply::number(kNoAnswer);
  });
}

Reply ITLARouting::Transaction::ITLA(const std::string& command) {
  return turn_ ? turn_->ITLA(command) : Reply::none();
}

int ITLARouting::Transaction::ITLALastError() const { return router_->ITLALastError(); }

Reply ITLARouting::ITLA(const std::string& command) {
  const Open open = current();
  return open.port ? open.link->ITLA(*open.port, command) : Reply::none();
}

int ITLARouting::ITLALastError() const { return comms_.ITLALastError(); }

std::pair<FrameWord, FrameWord> ITLARouting::lastpackets() const { return {comms_.lastsend(), comms_.lastreceive()}; }

bool ITLARouting::SCPIactive() const {
  std::lock_guard lock(mutex_);
  return open_.link && open_.link->textDevice();
}

bool ITLARouting::connected() const {
  std::lock_guard lock(mutex_);
  return open_.port != nullptr;
}

void ITLARouting::ITLASetPlatform(bool coBrite) { comms_.ITLASetPlatform(coBrite); }

std::string ITLARouting::portKey(const std::string& name) {
  // The search is case-sensitive: "port COM12" gives "COM12", while "/dev/ttyUSB0" comes back
  // whole.
  const auto at = name.find("COM");
  return at == std::string::npos ? name : name.substr(at);
}

// The records of a link that opened: its port, what travels over it, its name and rate.
void ITLARouting::adoptLocked(std::shared_ptr<SerialPort> port, PortLink& link, const std::string& name, int baudrate) {
  open_ = {std::move(port), &link};
  activeport_ = portKey(name);
  baud_ = baudrate;
}

bool ITLARouting::ITLAConnect(const std::string& port, int baudrate, std::optional<int> rememberedRate) {
  ITLAComms::Opened opened = comms_.ITLAConnect(port, baudrate, rememberedRate);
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
    adoptLocked(std::move(text.port), scpi_, port, baudrate);
    return true;
  }
  if (!opened.port) {
    // Port not opened, or no device answered: the router stays closed.
    activeport_.reset();
    baud_.reset();
    return false;
  }
  const int found = opened.port->baudRate();
  adoptLocked(std::move(opened.port), comms_, port, found);
  return true;
}

bool ITLARouting::openFixed(const std::string& port, int baudrate) {
  OpenResult opened = openSerialPort(port, baudrate, kRegisterReadTimeout);
  std::lock_guard lock(mutex_);
  lastOpenMessage_ = opened.message;
  if (!opened.port) {
    comms_.setLastError(ITLA_ERROR_SERPORT);
    return false;
  }
  adoptLocked(std::move(opened.port), comms_, port, baudrate);
  return true;
}

void ITLARouting::ITLADisconnect() {
  Open open;
  {
    std::lock_guard lock(mutex_);
    open = std::exchange(open_, Open{});
  }
  // Close only once no request is on the wire, so no exchange is cut in half.
  if (open.port) open.link->closePort(*open.port);
}

bool ITLARouting::ITLAChangeBaudrate(int newrate) {
  const Open open = current();
  if (!open.port) return false;
  const bool ok = open.link->changeBaudRate(*open.port, newrate);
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
    // Not every COM port is in the listing (a virtual port that Plug and Play does not
    // know): its DOS device link still tells, so that a working connection is not ended
    // over a port the listing leaves out.
    return devicePresent_ && devicePresent_(wanted);
  }
  // Device paths: the node itself tells, also for ports no listing shows (pseudo-terminals).
  return devicePresent_ && devicePresent_(*active);
}

bool ITLARouting::CheckCoBrite(const std::string& port) {
  context_.setMessage("Checking for CoBrite");
  timeoutcounter_ = 0;
  const auto wait = comms_.collectWait();
  for (int attempt = 0; attempt < kProbeTries; ++attempt) {
    OpenResult opened = openSerialPort(port, ChassisBypass::kBaud, 1.0);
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
        const int mask = dxSlotMask(sercon, wait, context_);
        context_.setDXchannels(mask);
        // Requests go to the first slot that holds a laser.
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
