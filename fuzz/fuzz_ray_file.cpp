// Fuzzes the loading of a .ray firmware file: the input is the file. A file loads
// exactly when it is not empty, as its bytes with one zero byte after an odd length;
// its words are its byte pairs, high byte first; and a download to a laser that takes
// everything sends those words to EAR, in order, each once.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "link/ITLAConstants.h"
#include "link/LinkRate.h"
#include "link/RegisterLink.h"
#include "session/FirmwareUpgrade.h"
#include "state/Parameters.h"
#include "state/PollingPause.h"
#include "state/ThreadRegistry.h"
#include "state/WorkerGroup.h"

#include "FuzzSupport.h"

namespace {

using lorvex::fuzzing::require;
namespace session = lorvex::session;

std::filesystem::path rayPath() { return lorvex::fuzzing::scratchFolder() / "image.ray"; }

// A laser that takes every request with status 0 and is never pending; DLStatus says
// the image checked out.
class AcceptingLaser : public lorvex::RegisterLink, public lorvex::LinkRate {
 public:
  std::vector<std::uint16_t> words;

  lorvex::Reply ITLA(int reg, int data, int rw) override {
    if (rw && reg == lorvex::REG_Ear) words.push_back(static_cast<std::uint16_t>(data));
    if (!rw && reg == lorvex::REG_Dlstatus) return lorvex::Reply::number(1);
    return lorvex::Reply::number(rw ? data : 0);
  }
  lorvex::Reply ITLA(const std::string&) override { return lorvex::Reply::none(); }
  int ITLALastError() const override { return lorvex::ITLA_NOERROR; }
  std::optional<int> ITLAGetBaudrate() const override { return baud_; }
  bool ITLAChangeBaudrate(int rate) override {
    baud_ = rate;
    return true;
  }

 private:
  int baud_ = 9600;
};

// Keeps the download's notices.
struct SilentView {
  std::vector<std::string> reports;
  void record(const session::UpgradeReport& r) {
    if (r.notice) reports.push_back(*r.notice);
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The download's console lines ("Seconds elapsed") would flood the fuzzer's output.
  std::freopen("/dev/null", "w", stdout);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(rayPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::string error = "not touched";
  const auto image = session::loadRay(rayPath(), &error);
  if (size == 0) {
    require(!image, "an empty file loads nothing");
    require(error.find("empty") != std::string::npos, "an empty file is called empty");
    return 0;
  }
  require(image.has_value(), "a file with bytes loads");
  require(error.empty(), "a loaded file leaves no message");
  require(image->size() == size + size % 2, "the image is the file, padded to an even length");
  for (std::size_t i = 0; i < size; ++i) require((*image)[i] == data[i], "the image holds the file's bytes");
  if (size % 2) require(image->back() == 0, "the padding is a zero byte");
  const std::size_t words = image->size() / 2;
  for (std::size_t k = 0; k < words; ++k) {
    const unsigned hi = data[2 * k];
    const unsigned lo = 2 * k + 1 < size ? data[2 * k + 1] : 0;
    require(session::rayWord(*image, k) == (hi << 8 | lo), "a word is a byte pair, high byte first");
  }
  require(session::rayWord(*image, words) == 0, "past the image a word is 0");

  AcceptingLaser laser;
  lorvex::Parameters p;
  lorvex::PollingPause pause(p);
  lorvex::ThreadRegistry threads;
  lorvex::WorkerGroup workers(threads);
  SilentView view;
  session::FirmwareDownload::Timing fast;
  fast.pendingStep = fast.cpPoll = fast.checkPoll = fast.runWait = std::chrono::milliseconds(0);
  session::FirmwareDownload download(
      laser, laser, pause, workers, [&view](const session::UpgradeReport& r) { view.record(r); }, fast);
  const auto outcome = download.StartUpgrade(std::make_shared<const session::RayImage>(*image));
  require(outcome == session::UpgradeOutcome::Done, "a laser that takes everything gets the whole image");
  require(laser.words.size() == words, "one write a word");
  for (std::size_t k = 0; k < words; ++k)
    require(laser.words[k] == session::rayWord(*image, k), "the words go out in order");
  require(laser.ITLAGetBaudrate() == 9600, "the link is back at its rate");
  return 0;
}
