// The set hash: CRC-32 (IEEE 802.3) of the bytes, taken as a signed 32-bit
// integer and negated when negative; -2147483648 becomes 0. The result lies in
// 0..2147483647 and is the same on every run and platform.
#ifndef BASE_SETHASH_H_
#define BASE_SETHASH_H_

#include <string_view>

namespace base {

int hashText(std::string_view bytes);

}  // namespace base

#endif  // BASE_SETHASH_H_
