/*
 * Converts between duration text and a signed 64-bit count of nanoseconds. Parsing strips a sign,
 * then adds up number-and-unit components as an unsigned magnitude and applies the sign last.
 * Formatting goes the other way: it takes the unsigned magnitude and fills a fixed buffer from its
 * end towards its start, so units and low digits are written first. The helpers that write digits
 * therefore take and return the current start position.
 */
#include "base/duration.h"

#include <array>
#include <cstdint>

namespace base {
namespace {

// This is the magnitude of INT64_MIN, one more than the largest positive Duration, so only a
// negative result may reach it.
constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;

Error invalid(std::string_view orig) {
  return Error("time: invalid duration " + std::string(orig));
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Number of nanoseconds in a unit, or 0 when the unit is unknown.
uint64_t unitNanos(std::string_view unit) {
  if (unit == "ns") return 1;
  // The micro sign U+00B5 and the Greek mu U+03BC look alike but differ in bytes, so both
  // spellings are matched.
  if (unit == "us" || unit == "\u00b5s" || unit == "\u03bcs") return 1000;
  if (unit == "ms") return 1000 * 1000;
  if (unit == "s") return 1000 * 1000 * 1000;
  // The uint64_t operand widens the product; 60 * 10^9 would not fit a 32-bit int.
  if (unit == "m") return uint64_t{60} * 1000 * 1000 * 1000;
  if (unit == "h") return uint64_t{3600} * 1000 * 1000 * 1000;
  return 0;
}

// Writes the fraction of v / 10^prec into buf ending at w, dropping trailing
// zeros (and the point when nothing is left); returns the new start and v / 10^prec.
size_t fmtFrac(char* buf, size_t w, uint64_t& v, int prec) {
  // Digits come out last first, and print turns on at the first nonzero one, so inner zeros
  // survive: 1050 with prec 3 writes ".05" and leaves v at 1.
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    uint64_t digit = v % 10;
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  return w;
}

size_t fmtInt(char* buf, size_t w, uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
    return w;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return w;
}

}  // namespace

Result<Duration> parseDuration(std::string_view text) {
  const std::string_view orig = text;
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // A bare zero needs no unit, and as the sign is already gone, "-0" and "+0" pass too.
  if (s == "0") return Duration{0};
  if (s.empty()) return fail(invalid(orig));

  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || isDigit(s[0]))) return fail(invalid(orig));

    // Integer part.
    uint64_t whole = 0;
    size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      // Checking before multiplying keeps whole * 10 + 9 within uint64_t; the check after it then
      // enforces the exact limit.
      if (whole > (kMaxMagnitude - 1) / 10) return fail(invalid(orig));
      whole = whole * 10 + static_cast<uint64_t>(s[i] - '0');
      if (whole > kMaxMagnitude) return fail(invalid(orig));
    }
    bool had_whole = i > 0;
    s.remove_prefix(i);

    // Fraction: digits beyond what fits are read but ignored.
    uint64_t frac = 0;
    double scale = 1;
    bool had_frac = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t j = 0;
      bool overflow = false;
      for (; j < s.size() && isDigit(s[j]); ++j) {
        // The loop keeps running after overflow so that j still counts the surplus digits and they
        // are removed with the rest.
        if (overflow) continue;
        if (frac > (kMaxMagnitude - 1) / 10) {
          overflow = true;
          continue;
        }
        uint64_t next = frac * 10 + static_cast<uint64_t>(s[j] - '0');
        if (next > kMaxMagnitude) {
          overflow = true;
          continue;
        }
        frac = next;
        scale *= 10;
      }
      had_frac = j > 0;
      s.remove_prefix(j);
    }
    if (!had_whole && !had_frac) return fail(invalid(orig));

    // Unit: everything up to the next digit or point.
    size_t u = 0;
    // A sign inside the text is taken as part of the unit, so "1h-5m" fails with the unknown unit
    // "h-".
    while (u < s.size() && s[u] != '.' && !isDigit(s[u]))
      ++u;
    if (u == 0) return fail(Error("time: missing unit in duration " + std::string(orig)));
    std::string_view unit = s.substr(0, u);
    s.remove_prefix(u);
    uint64_t nanos = unitNanos(unit);
    if (nanos == 0) {
      return fail(
          Error("time: unknown unit " + std::string(unit) + " in duration " + std::string(orig)));
    }
    // Dividing the limit tests the product before it is formed, so the multiplication cannot wrap.
    if (whole > kMaxMagnitude / nanos) return fail(invalid(orig));
    whole *= nanos;
    if (frac > 0) {
      // For "1.5h", frac is 5 and scale 10, which adds 5 * 3.6e11 to 3.6e12 and gives 5.4e12. The
      // cast truncates, so "0.5ns" adds nothing.
      whole +=
          static_cast<uint64_t>(static_cast<double>(frac) * (static_cast<double>(nanos) / scale));
      if (whole > kMaxMagnitude) return fail(invalid(orig));
    }
    total += whole;
    if (total > kMaxMagnitude) return fail(invalid(orig));
  }
  if (negative) {
    // 2^63 has no positive int64_t counterpart, so negating it after a cast would overflow.
    if (total == kMaxMagnitude) return INT64_MIN;
    return -static_cast<Duration>(total);
  }
  if (total > kMaxMagnitude - 1) return fail(invalid(orig));
  return static_cast<Duration>(total);
}

std::string formatDuration(Duration d) {
  // The longest text, "-2562047h47m16.854775808s", takes 25 characters, so 32 are enough.
  std::array<char, 32> arr;
  char* buf = arr.data();
  size_t w = arr.size();
  bool negative = d < 0;
  // Adding 1 before negating keeps INT64_MIN in range: it becomes INT64_MAX, and the unsigned + 1
  // restores 2^63.
  uint64_t u = negative ? static_cast<uint64_t>(-(d + 1)) + 1 : static_cast<uint64_t>(d);

  if (u < static_cast<uint64_t>(kSecond)) {
    int prec = 0;
    buf[--w] = 's';
    if (u == 0) return "0s";
    if (u < static_cast<uint64_t>(kMicrosecond)) {
      buf[--w] = 'n';
    } else if (u < static_cast<uint64_t>(kMillisecond)) {
      prec = 3;
      buf[--w] = '\xb5';  // U+00B5 MICRO SIGN, two bytes in UTF-8
      buf[--w] = '\xc2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    // fmtFrac leaves the whole part in u: 1500000 with prec 6 writes ".5" and leaves 1, giving
    // "1.5ms".
    w = fmtFrac(buf, w, u, prec);
    w = fmtInt(buf, w, u);
  } else {
    buf[--w] = 's';
    w = fmtFrac(buf, w, u, 9);
    w = fmtInt(buf, w, u % 60);
    u /= 60;
    // Minutes appear once there is at least one, and hours bring minutes and seconds along even
    // when zero, as in "1h0m0s".
    if (u > 0) {
      buf[--w] = 'm';
      w = fmtInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        w = fmtInt(buf, w, u);
      }
    }
  }
  if (negative) buf[--w] = '-';
  return std::string(buf + w, arr.size() - w);
}

}  // namespace base
