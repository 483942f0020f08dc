#pragma once
// The store's values every run of the console starts with: the window, lorvexctl and
// the tests all begin from these.

namespace lorvex {

class Parameters;

namespace session {

// VERSION (the console's own, kConsoleVersion), SHUTDOWN false, Interupts true, TimeStamp "0" and FREQTOLAMBDA (c in
// THz·nm, for the frequency to wavelength conversions).
void addStartupParameters(Parameters& parameters);

}  // namespace session
}  // namespace lorvex
