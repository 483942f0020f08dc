#include "Setup.h"

#include <utility>

#include "Options.h"
#include "Presets.h"

namespace sim {

namespace {

bool takes(Profile p, Scope scope) {
  switch (scope) {
    case Scope::Registers:  // a chassis takes them for the lasers in its slots
      return p != Profile::Text;
    case Scope::Text:
      return p == Profile::Text;
    case Scope::Chassis:
      return p == Profile::ChassisIdp || p == Profile::ChassisDx;
    default:
      return true;
  }
}

}  // namespace

LaserConfig Setup::laserConfig() const {
  LaserConfig cfg = preset;
  // A served laser settles as a real one does; the model's own default (at once) is for tests.
  cfg.pendingTime = std::chrono::milliseconds(3000);
  for (const LaserEdit& e : laserEdits) e.edit(cfg, e.value);
  return cfg;
}

ServerOptions Setup::serverOptions() const {
  ServerOptions opts = server;
  opts.baud = baud.value_or(isChassis() ? 115200 : 9600);
  if (publish) opts.publishAs = profileName;
  return opts;
}

std::optional<std::string> setupProblem(const Setup& s) {
  if (!s.makeRay && (s.rayBytes || s.raySeed)) return "--ray-bytes and --ray-seed go with --make-ray";
  // Reported by kind, the first of each, as the options that only some profiles take.
  for (Scope scope : {Scope::Registers, Scope::Text, Scope::Chassis}) {
    if (takes(s.profile, scope)) continue;
    for (const Option* o : s.given)
      if (o->scope == scope) return std::string(o->name) + " does not apply to this profile";
  }
  const int baud = s.serverOptions().baud;
  if (!isStandardBaud(baud)) return "unsupported baud rate " + std::to_string(baud);
  return std::nullopt;
}

BuiltDevice buildDevice(const Setup& s) {
  BuiltDevice built;
  switch (s.profile) {
    case Profile::Laser: {
      auto d = makeRegisterDevice(s.laserConfig());
      built.registers = d.get();
      built.device = std::move(d);
      break;
    }
    case Profile::Text: {
      auto d = std::make_unique<ScpiDevice>(s.text);
      built.text = d.get();
      built.device = std::move(d);
      break;
    }
    case Profile::ChassisIdp:
    case Profile::ChassisDx: {
      ChassisConfig cfg = s.chassis;
      cfg.kind = s.profile == Profile::ChassisIdp ? ChassisKind::Idp : ChassisKind::Dx;
      cfg.laser = s.laserConfig();
      auto d = std::make_unique<ChassisDevice>(cfg);
      built.chassis = d.get();
      built.device = std::move(d);
      break;
    }
  }
  return built;
}

}  // namespace sim
