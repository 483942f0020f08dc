#pragma once
#include <string>

namespace lorvex {

// A device-supplied text (a serial number) made safe to embed in a file name:
// path separators, "..", control and other unusual characters never reach the file system.
std::string safeFileComponent(const std::string& text);

// Leading and trailing blanks removed.
std::string trimBlanks(const std::string& text);

}  // namespace lorvex
