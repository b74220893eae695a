// Private-profile (.ini) files: the small key-value store the viewer keeps its
// settings in. Sections and keys are matched without regard to case, values
// are returned into caller buffers that are cut and always terminated, and a
// write keeps every other line of the file as it was. A file name without a
// directory lives in the user's configuration directory ($XDG_CONFIG_HOME,
// else ~/.config).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace sys {

// Full path a profile file name stands for (see above).
std::string ProfilePath(const char* file);

// Copies the value of key in section into out (at most size - 1 characters,
// then a terminator). Blanks around the value are dropped, then one pair of
// matching quotes (" or ') around the whole value. A missing file, section
// or key gives def. Returns the
// number of characters copied, not counting the terminator.
uint32_t ProfileReadString(const char* section, const char* key, const char* def, char* out, uint32_t size,
                           const char* file);

// Reads key as a decimal integer (leading blanks and a sign allowed, stops at
// the first non-digit); def when the key is missing, 0 when it has no digits.
int32_t ProfileReadInt(const char* section, const char* key, int32_t def, const char* file);

// Sets key in section to value, creating the file, the section and the key as
// needed; an empty value is written as "key=". Returns false when the file
// cannot be written (nothing is lost: the old file is replaced atomically).
bool ProfileWriteString(const char* section, const char* key, const char* value, const char* file);

}  // namespace sys
