/*
 * Turns a setup name into a filled-in LaserConfig and, as a separate step, a config into the
 * simulated device for its family. The steps share no state, so a caller can adjust the config
 * between them. The name list and the comparisons in registerPreset are kept by hand and must
 * change together.
 */
#include "Presets.h"

#include <array>

#include "AnalogArrayModel.h"
#include "IcrBoardModel.h"

namespace sim {

namespace {

// Needs static storage because registerPresetNames returns a span over it.
constexpr std::array<std::string_view, 9> kNames = {
    "laser", "lxtr700", "lxtr600", "itla", "generic", "icr", "icr40", "analog", "analog-voa",
};

constexpr const char* kPlainRelease = "PV 1.0.0:HW 1.0.0:FW 2.1.0:AS A1 ";

LaserConfig make(Family family, const char* maker, const char* model, const char* serial) {
  LaserConfig cfg;
  cfg.family = family;
  cfg.manufacturer = maker;
  cfg.model = model;
  cfg.serial = serial;
  cfg.release = kPlainRelease;
  return cfg;
}

}  // namespace

std::optional<LaserConfig> registerPreset(std::string_view name) {
  // These two skip make, so they keep the default release text as well.
  if (name == "laser" || name == "lxtr700") return LaserConfig{};
  if (name == "lxtr600") return make(Family::Lxtr600, "Lorvex", "LXTR600", "KTVM00012345");
  if (name == "itla") return make(Family::Itla, "Lorvex Photonics", "ITLA-C", "KTVN00054321");
  if (name == "generic") return make(Family::Generic, "Acme Lasers", "TL-1", "AC123");
  if (name == "icr" || name == "icr40") {
    LaserConfig cfg = make(Family::IcrBoard, "Lorvex", "LXRB0712", "RB0700042");
    if (name == "icr40") cfg.pdBiasMv = 3300;
    return cfg;
  }
  if (name == "analog" || name == "analog-voa")
    return make(Family::AnalogArray, "Lorvex", name == "analog" ? "LXAM820" : "LXAM820-VOA-15-15", "AM8200007");
  return std::nullopt;
}

std::span<const std::string_view> registerPresetNames() { return kNames; }

std::unique_ptr<RegisterDevice> makeRegisterDevice(const LaserConfig& cfg) {
  switch (cfg.family) {
    case Family::IcrBoard:
      return std::make_unique<IcrBoardModel>(cfg);
    case Family::AnalogArray:
      return std::make_unique<AnalogArrayModel>(cfg);
    // A family without its own case builds a LaserModel.
    default:
      return std::make_unique<LaserModel>(cfg);
  }
}

}  // namespace sim
