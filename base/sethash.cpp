#include "base/sethash.h"

#include <zlib.h>

#include <cstdint>

namespace base {

int hashText(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes lengths as uInt; feed large inputs in pieces.
  const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
  size_t left = bytes.size();
  while (left > 0) {
    uInt chunk = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
    crc = crc32(crc, data, chunk);
    data += chunk;
    left -= chunk;
  }
  int32_t v = static_cast<int32_t>(static_cast<uint32_t>(crc));
  if (v >= 0) return v;
  if (v == INT32_MIN) return 0;
  return -v;
}

}  // namespace base
