// Reading the file list of a drop as a desktop sends it: one entry a line,
// file:// URIs (host part dropped, %XX escapes decoded) or plain paths.
#pragma once
#include <string>
#include <vector>

namespace desk {

// Lines that are empty, not absolute paths after decoding, or that decode to
// a NUL byte are left out.
std::vector<std::string> DropListFromText(const std::string& text);

}  // namespace desk
