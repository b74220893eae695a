// The import worker's messages to its caller over a pipe: progress, the
// model, or a failure. Each message is a type byte, a 64-bit little-endian
// length and that many bytes. The caller decodes the model checking every
// count and index against what was received, so a worker that went wrong
// cannot make the caller read out of bounds.
#pragma once

#include <cstdint>
#include <string>

#include "platform/import/model.h"

enum WireType : uint8_t {
  WIRE_PROGRESS = 'P',  // a double, 0 to 1
  WIRE_MODEL = 'M',     // the encoded model
  WIRE_ERROR = 'E',     // the reader's one-line reason
  WIRE_MEMORY = 'X',    // the reader ran out of memory under its limit
};

inline constexpr size_t WIRE_HEADER_SIZE = 9;

// Appends one message to out.
void WireAppend(std::string* out, WireType type, const void* data, size_t size);
// Encodes the model as a WIRE_MODEL body.
std::string WireEncodeModel(const Model& model);
// Decodes a WIRE_MODEL body. Gives false, with a reason, for a body that is
// not a well-formed model (counts past the end, indices out of range, a node
// placed twice or a cycle).
bool WireDecodeModel(const std::string& body, Model* model, std::string* error);
