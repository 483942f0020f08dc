#pragma once
// Identification of a register device: who it is, what it can do, its limits and
// current settings, all into the parameter store.

#include <atomic>
#include <string>

namespace lorvex {

class Parameters;
class RegisterLink;
class Reply;

class DeviceIdentification {
 public:
  DeviceIdentification(RegisterLink& link, Parameters& parameters) : link_(link), p_(parameters) {}

  void GetDeviceData();
  void GetPartialDeviceData();
  void checkOIF13();

  // Requests since GetDeviceData began that got no answer (no reply, or no link): the
  // values stored for them are fallbacks, not the device's.
  int unanswered() const { return unanswered_; }

  // The device type from the identity texts (first matching rule).
  static std::string deviceType(const std::string& serial, const std::string& manufacturer, const std::string& model);
  // Local time as year-month-day-hour-minute-second without leading zeros (2024-3-5-9-7-2).
  static std::string timeStampNow();

 private:
  // A register as a number; a read that gave no number (link closed meanwhile, or a
  // string) counts as 0 so that identification always completes.
  long readNumber(int reg, int data = 0);
  // Every request goes through here, so that the unanswered ones are counted.
  Reply ask(int reg, int data, int rw);
  int status() const;
  void readText(int reg, const char* key, const char* message, bool dropEot);
  void readRelease();
  void silkProbe();

  RegisterLink& link_;
  Parameters& p_;
  std::atomic<int> unanswered_{0};
};

}  // namespace lorvex
