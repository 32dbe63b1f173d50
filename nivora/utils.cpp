/*
 * Moves values between the untyped collections of resource data and typed records, and supplies
 * the functions that normalize or compare attribute texts. flattenSet goes through flattenList,
 * whose result derefStringList turns into plain strings. The contact group functions convert
 * between number and CID, and suppressWhitespace rests on trimUnicodeSpace, which decodes UTF-8
 * itself. Failures surface in different ways: as an error result, as false, as a text in angle
 * brackets or as an empty identifier.
 */
#include "nivora/utils.h"

#include <re2/re2.h>

#include <charconv>

#include "base/duration.h"
#include "base/format.h"
#include "base/url.h"
#include "nivora/validators.h"

namespace nivora {

std::vector<std::optional<std::string>> flattenList(const sdk::Value::List& list) {
  std::vector<std::optional<std::string>> out;
  for (const sdk::Value& item : list) {
    // The type test comes first, so asString is reached only for texts. Each optional in the
    // result holds a value; dropped elements leave no gap.
    if (item.isString() && !item.asString().empty()) out.emplace_back(item.asString());
  }
  return out;
}

std::vector<std::optional<std::string>> flattenSet(const sdk::HashedSet& set) {
  return flattenList(set.list());
}

std::vector<std::string> derefStringList(const std::vector<std::optional<std::string>>& list) {
  std::vector<std::string> out;
  for (const std::optional<std::string>& text : list) {
    if (text) out.push_back(*text);
  }
  return out;
}

sdk::Value::List stringListToSet(const std::vector<std::string>& list, std::string_view name) {
  sdk::Value::List out;
  out.reserve(list.size());
  for (const std::string& text : list) {
    sdk::Value::Map element;
    element.emplace(name, text);
    out.emplace_back(std::move(element));
  }
  return out;
}

std::string failoverGroupIDToCID(int64_t id) {
  if (id == 0) return "";
  return base::format("%s/%d", "/contact_group", id);
}

// Leading zeros are accepted, so "/contact_group/007" gives 7 and does not come back as the same
// text. "/contact_group/0" gives 0, which failoverGroupIDToCID writes as "".
base::Result<int64_t> failoverGroupCIDToID(std::string_view cid) {
  static const BuiltInPattern pattern("^/contact_group/([0-9]+)$");
  std::string digits;
  if (!re2::RE2::FullMatch(re2::StringPiece(cid.data(), cid.size()), pattern.compiled(), &digits)) {
    return base::fail(base::format("Did not find a valid contact_group ID in the CID %q", cid));
  }
  int64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    // Only a number beyond the integer range gets here; the text is the usual
    // one of an integer conversion.
    return base::fail(base::format("invalid contact_group ID: unable to find an ID in %q: ", cid) +
                      base::format("strconv.Atoi: parsing %q: value out of range", digits));
  }
  return id;
}

sdk::Value indirect(const std::optional<std::string>& text) {
  return text ? sdk::Value(*text) : sdk::Value();
}

namespace {

// Decodes the UTF-8 sequence at the start of text; an invalid, truncated or
// overlong one gives -1 with length 1.
std::pair<int32_t, size_t> decodeUtf8(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  // The high bits of the lead byte give the length; a continuation byte (10xxxxxx) or 0xF8 and
  // above gives 0 and is rejected below.
  size_t len = lead < 0x80           ? 1
               : (lead >> 5) == 0x6  ? 2
               : (lead >> 4) == 0xE  ? 3
               : (lead >> 3) == 0x1E ? 4
                                     : 0;
  if (len == 0 || len > text.size()) return {-1, 1};
  if (len == 1) return {lead, 1};
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // Each further byte adds six bits, so 0xE3 0x80 0x80 becomes 3, 0xC0 and then 0x3000.
  int32_t cp = lead & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {-1, 1};
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  // An overlong form is not a character (0xC0 0xA0 is no blank).
  constexpr int32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[len]) return {-1, 1};
  return {cp, len};
}

// The Unicode White_Space property.
bool isUnicodeSpace(int32_t cp) {
  switch (cp) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

}  // namespace

// Written by hand: none of the libraries at hand trims Unicode white space,
// and RE2 does not match bytes that are not valid UTF-8, which must survive.
std::string_view trimUnicodeSpace(std::string_view text) {
  while (!text.empty()) {
    // decodeUtf8 reads the first byte unasked, so the text must not be empty here. An invalid byte
    // decodes to -1, which is no space, and ends the trimming.
    auto [cp, len] = decodeUtf8(text);
    if (!isUnicodeSpace(cp)) break;
    text.remove_prefix(len);
  }
  while (!text.empty()) {
    // Step back to the first byte of the last sequence.
    size_t start = text.size() - 1;
    // Passes at most three continuation bytes, since a sequence has no more than four bytes in
    // all.
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    auto [cp, len] = decodeUtf8(text.substr(start));
    // The decoded sequence must reach the very end. In a blank followed by a stray 0x80, the step
    // back lands on the blank, whose length 1 leaves the stray byte over, so nothing is cut.
    if (start + len != text.size() || !isUnicodeSpace(cp)) break;
    text.remove_suffix(len);
  }
  return text;
}

std::string suppressWhitespace(const sdk::Value& value) {
  return std::string(trimUnicodeSpace(value.asString()));
}

bool suppressEquivalentTimeDurations(std::string_view, std::string_view old_text,
                                     std::string_view new_text, const sdk::Data&) {
  base::Result<base::Duration> old_d = base::parseDuration(old_text);
  if (!old_d) return false;
  base::Result<base::Duration> new_d = base::parseDuration(new_text);
  if (!new_d) return false;
  return *old_d == *new_d;
}

std::string normalizeTimeDurationStringToSeconds(const sdk::Value& value) {
  if (!value.isString()) return base::format("<unable to normalize duration on %#v>", value);
  base::Result<base::Duration> d = base::parseDuration(value.asString());
  if (!d) {
    return base::format("<unable to normalize time duration %s: %v>", value.asString(), d.error());
  }
  return secondsText(*d / base::kSecond);  // integer division truncates toward zero
}

std::string secondsText(int64_t seconds) {
  char text[24];  // a sign, 19 digits and the unit
  // The end passed is one short of the buffer, which reserves room for the unit. The longest
  // number takes 20 characters of the 23 offered, so the conversion cannot run out of space.
  auto [end, ec] = std::to_chars(std::begin(text), std::end(text) - 1, seconds);
  *end++ = 's';
  return std::string(text, end);
}

base::Result<std::vector<sdk::Data>> importStatePassthroughUnescape(sdk::Data& data,
                                                                    const sdk::Context&) {
  base::Result<std::string> decoded = base::percentDecode(data.id());
  // The identifier has to be replaced before push_back copies the data, or the returned element
  // would keep the encoded one. A decoding error is not passed on as an error result.
  data.setId(decoded ? *decoded : std::string());
  std::vector<sdk::Data> imported;
  imported.push_back(data);
  return imported;
}

}  // namespace nivora
