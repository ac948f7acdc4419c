#pragma once

#include <string>

namespace korvani {

// Shortest text that reads back as the same value; a whole value keeps one decimal ("30.0").
std::string formatDouble(double value);
std::string formatFloat(float value);
inline const char* formatBool(bool value) { return value ? "true" : "false"; }

} // namespace korvani
