// Fuzzes the LXAM1xx tab's monitor over the device's replies, and the wavelength
// entry. Input: a flags byte (bit 0: identification has new data), the wavelength the
// store holds, the wavelength entry (a length byte and its text), then the device's
// replies (see StreamLink), one pass after another until they are used up.
//
// Properties: each pass asks for the power and then the wavelength, nothing else; the
// power shown is "No Data" or the reply's number to two decimals; a wavelength taken is
// a whole number in the reply, stored and shown as it was written, and only when it
// changed; an entry taken is sent as the wavelength command once, when it differs.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "link/LinkRate.h"
#include "session/LXAM1xxLogic.h"
#include "state/LXAM1xx.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/ThreadRegistry.h"
#include "state/VersionCheck.h"
#include "state/WorkerGroup.h"

#include "FuzzSupport.h"

namespace {

using lorvex::fuzzing::Bytes;
using lorvex::fuzzing::OnePage;
using lorvex::fuzzing::require;
using lorvex::fuzzing::StreamLink;
namespace session = lorvex::session;

struct FixedRate : lorvex::LinkRate {
  std::optional<int> ITLAGetBaudrate() const override { return 9600; }
  bool ITLAChangeBaudrate(int) override { return true; }
};

// The monitor's reports: the powers and wavelengths shown, and the entry's mark.
struct Shown {
  std::vector<std::string> powers, wavelengths;
  std::optional<bool> entryValid;
  void record(const session::LxamReport& r) {
    if (r.power) powers.push_back(*r.power);
    if (r.wavelength) wavelengths.push_back(*r.wavelength);
    if (r.wavelengthValid) entryValid = r.wavelengthValid;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A refused entry is told on the console; thousands of them would flood the output.
  std::freopen("/dev/null", "w", stdout);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lorvex;
  Bytes in(data, size);
  const std::uint8_t flags = in.byte();
  const int stored = in.word();
  const std::string entry = in.text(24);

  Parameters p;
  p.Add_Parameter(keys::LXAM1xx, true);
  p.Add_Parameter(keys::LXAM1xxOPENENED, (flags & 1) != 0);
  p.Add_Parameter(keys::WavelengthActual, static_cast<double>(stored));
  StreamLink device(in);
  FixedRate rate;
  OnePage page;
  VersionCheck firmware(p, page);
  ThreadRegistry threads;
  WorkerGroup workers(threads);
  Shown view;
  session::LXAM1xxLogic::Timing timing;
  timing.period = timing.settle = std::chrono::milliseconds(0);
  session::LXAM1xxLogic logic(
      device, rate, [] { return true; }, firmware, p, workers,
      [&view](const session::LxamReport& r) { view.record(r); }, timing);

  for (int pass = 0; pass < 8 && !in.empty(); ++pass) {
    device.sent.clear();
    device.replies.clear();
    view.powers.clear();
    view.wavelengths.clear();
    const double before = *p.Get_Parameter(keys::WavelengthActual).asNumber();
    const std::size_t at = device.log.size();
    require(logic.pass(), "a pass runs on a text link");
    require(device.log.size() == at, "the monitor sends no register request");
    require(device.sent == std::vector<std::string>{session::kLxamPowerQuery, session::kLxamWavelengthQuery},
            "a pass asks for the power, then the wavelength");
    require(view.powers.size() == 1, "one power a pass");
    const std::string& power = view.powers.front();
    if (power != session::kLxamNoData) {
      char* end = nullptr;
      const double shown = std::strtod(power.c_str(), &end);
      require(end && std::string(end) == " dBm", "the power is a number in dBm");
      const Reply& reply = device.replies.front();
      const auto value = reply.isText() ? LXAM1xxNumberValue(reply.str()) : std::nullopt;
      require(value && std::fabs(shown - *value) <= 0.005 + 1e-12 * std::fabs(*value), "the reply's power, to 0.01");
    } else {
      const Reply& reply = device.replies.front();
      require(!reply.isText() || !LXAM1xxNumberValue(reply.str()), "No Data only without a number");
    }
    const double after = *p.Get_Parameter(keys::WavelengthActual).asNumber();
    if (view.wavelengths.empty()) {
      require(after == before, "the wavelength changes only when shown");
    } else {
      require(view.wavelengths.size() == 1, "one wavelength a pass");
      const auto nm = session::lxamWholeNumber(view.wavelengths.front());
      require(nm && std::to_string(*nm) == view.wavelengths.front(), "the wavelength shown is a whole number");
      require(after == *nm && after != before, "a new wavelength is stored");
    }
  }

  // The entry: sent once when it is a whole number the store does not hold yet.
  device.sent.clear();
  const double held = *p.Get_Parameter(keys::WavelengthActual).asNumber();
  const auto nm = session::lxamWholeNumber(entry);
  const bool sentOne = logic.set_device(entry);
  require(view.entryValid == nm.has_value(), "the entry is marked as taken or not");
  require(sentOne == (nm && *nm != held), "sent exactly when a new whole number");
  if (sentOne) {
    require(device.sent == std::vector<std::string>{session::lxamWavelengthCommand(*nm)}, "the wavelength command");
    require(p.Get_Parameter(keys::WavelengthActual).asNumber() == static_cast<double>(*nm), "the entry is stored");
  } else {
    require(device.sent.empty(), "nothing sent for an entry not taken");
  }
  return 0;
}
