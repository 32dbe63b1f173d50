// Encoding and decoding of the service's records, driven by each record's
// member list (record_members.h).
//
// Encoding writes the members in their listed order; a member marked
// kOmitEmpty is left out when empty (a nested record never is); an absent
// optional value, an absent list or map, and an any-value holding nothing are
// written as null. Map keys come in ascending byte order of their written
// text (so the numeric key 10 would come before 2).
//
// Decoding: keys that match no member are
// ignored; missing keys leave the member empty; null leaves a member empty or
// absent; a value of the wrong JSON type, out of the member's range, or a
// bare number where a number in a JSON string is expected fails the whole
// decoding. The message names the outermost record, the path of keys and the
// member's type:
//   json: cannot unmarshal string into field CheckBundle.period of type uint32
//   json: cannot unmarshal number -1 into field Graph.datapoints.check_id of type uint32
//   json: cannot unmarshal number into field Graph.max_left_y of type float64 as a JSON string
//   json: cannot unmarshal array into value of type Graph
// Any-values take what stands there, every number as a 64-bit float.
//
// Decoding reads the text straight into the record (base::JsonReader). Where that
// direct walk stops (malformed text, a value of the wrong kind or out of range,
// a member given twice, a number beyond a double) the text is parsed by
// nlohmann/json and the document walked into the record, which gives the
// error its wording and the rare cases their exact outcome.
#ifndef APICLIENT_RECORD_CODEC_H_
#define APICLIENT_RECORD_CODEC_H_

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "apiclient/json_writer.h"
#include "apiclient/record_members.h"
#include "base/error.h"
#include "base/json_reader.h"

namespace apiclient {

template <typename T>
concept JsonRecord = requires(const T* p) {
  jsonRecord(p);
};

namespace codec {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

template <typename T>
struct IsMap : std::false_type {};
template <typename K, typename V, typename C>
struct IsMap<std::map<K, V, C>> : std::true_type {};

template <typename T>
concept Integer = std::integral<T> && !std::same_as<T, bool>;

template <typename T>
constexpr int floatBits() {
  return sizeof(T) == sizeof(float) ? 32 : 64;
}

template <JsonRecord R>
constexpr auto fieldsOf() {
  return jsonRecord(static_cast<const R*>(nullptr));
}

// The type name that decoding errors show (uint32, []string, map[string]string, Graph).
template <typename T>
std::string typeName() {
  if constexpr (std::same_as<T, nlohmann::json>) {
    return "any";
  } else if constexpr (std::same_as<T, std::string>) {
    return "string";
  } else if constexpr (std::same_as<T, bool>) {
    return "bool";
  } else if constexpr (Integer<T>) {
    return (std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
  } else if constexpr (std::floating_point<T>) {
    return "float" + std::to_string(floatBits<T>());
  } else if constexpr (IsOptional<T>::value) {
    return typeName<typename T::value_type>();
  } else if constexpr (IsVector<T>::value) {
    return "[]" + typeName<typename T::value_type>();
  } else if constexpr (IsMap<T>::value) {
    return "map[" + typeName<typename T::key_type>() + "]" + typeName<typename T::mapped_type>();
  } else {
    return std::string(fieldsOf<T>().name);
  }
}

// ---- Encoding ----

template <typename T>
bool isEmpty(const T& v) {
  if constexpr (std::same_as<T, nlohmann::json>) {
    return v.is_null();
  } else if constexpr (std::same_as<T, std::string> || IsVector<T>::value || IsMap<T>::value) {
    return v.empty();
  } else if constexpr (std::same_as<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == 0;
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value();
  } else {
    return false;  // a nested record is always written
  }
}

template <JsonRecord R>
void writeRecord(JsonWriter& w, const R& record);

template <typename T>
void write(JsonWriter& w, const T& v, bool asString) {
  if constexpr (std::same_as<T, nlohmann::json>) {
    w.value(v);
  } else if constexpr (std::same_as<T, std::string>) {
    w.string(v);
  } else if constexpr (std::same_as<T, bool>) {
    w.boolean(v);
  } else if constexpr (Integer<T>) {
    asString ? w.quotedInteger(v) : w.integer(v);
  } else if constexpr (std::floating_point<T>) {
    asString ? w.quotedFloating(v, floatBits<T>()) : w.floating(v, floatBits<T>());
  } else if constexpr (IsOptional<T>::value) {
    if (!v) {
      w.null();
    } else {
      write(w, *v, asString);
    }
  } else if constexpr (IsVector<T>::value) {
    w.beginArray();
    for (const auto& element : v)
      write(w, element, false);
    w.endArray();
  } else if constexpr (IsMap<T>::value) {
    w.beginObject();
    if constexpr (std::same_as<typename T::key_type, std::string>) {
      for (const auto& [name, element] : v) {
        w.key(name);
        write(w, element, false);
      }
    } else {
      // Numeric keys: sorted by their decimal text, like text keys.
      std::vector<std::pair<std::string, const typename T::mapped_type*>> entries;
      entries.reserve(v.size());
      for (const auto& [number, element] : v)
        entries.emplace_back(std::to_string(number), &element);
      std::sort(entries.begin(), entries.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [name, element] : entries) {
        w.key(name);
        write(w, *element, false);
      }
    }
    w.endObject();
  } else {
    writeRecord(w, v);
  }
}

template <typename R, typename T>
void writeField(JsonWriter& w, const R& record, const Field<R, T>& f) {
  const T& v = record.*f.member;
  if ((f.options & kOmitEmpty) && isEmpty(v)) return;
  w.key(f.key);
  write(w, v, (f.options & kAsString) != 0);
}

template <JsonRecord R>
void writeRecord(JsonWriter& w, const R& record) {
  static constexpr auto spec = fieldsOf<R>();
  w.beginObject();
  std::apply([&](const auto&... f) { (writeField(w, record, f), ...); }, spec.fields);
  w.endObject();
}

// ---- Decoding ----

struct DecodeState {
  std::string_view root;               // name of the outermost record
  std::vector<std::string_view> path;  // JSON keys from there down to the member
  std::string error;

  // Records the failure and returns false. detail follows the JSON kind of
  // the value in the message (the number's text for a range error).
  bool fail(const nlohmann::json& value, const std::string& type, std::string_view detail = {});
  // A map key that does not read as the map's key type.
  bool failKey(const std::string& key, const std::string& mapType);
  bool failKind(std::string_view kind, const std::string& type, std::string_view detail);
};

// The JSON text of a value, for messages (invalid UTF-8 replaced, never throws).
std::string shown(const nlohmann::json& v);
// Is text a JSON number literal (-12, 0.5, 1e-07)?
bool isJsonNumber(std::string_view text);
// Makes every number in v a 64-bit float, as any-values hold them.
void numbersToFloat(nlohmann::json& v);

template <Integer T>
bool fromText(std::string_view text, T& out) {
  if (!isJsonNumber(text)) return false;
  auto res = std::from_chars(text.data(), text.data() + text.size(), out);
  return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

// Does a finite double read as a finite T? A float takes every value below
// the midpoint between its largest value and 2^128; from there on it rounds
// to infinity. The largest float's own shortest text, 3.4028235e+38, lies
// above the largest float but below that midpoint.
template <std::floating_point T>
bool fitsFloat(double d) {
  if constexpr (sizeof(T) == sizeof(float)) {
    return std::fabs(d) < 0x1.ffffffp127;
  } else {
    return std::isfinite(d);
  }
}

template <std::floating_point T>
bool fromText(std::string_view text, T& out) {
  if (!isJsonNumber(text)) return false;
  double d = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), d);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
  if (!fitsFloat<T>(d)) return false;
  out = static_cast<T>(d);
  return true;
}

template <Integer T>
bool readInteger(const nlohmann::json& j, T& out, DecodeState& st) {
  using Limits = std::numeric_limits<T>;
  if (j.is_number_unsigned()) {
    uint64_t u = j.get<uint64_t>();
    if (u > static_cast<uint64_t>(Limits::max())) return st.fail(j, typeName<T>(), shown(j));
    out = static_cast<T>(u);
    return true;
  }
  if (j.is_number_integer()) {
    int64_t s = j.get<int64_t>();
    bool fits;
    if constexpr (std::is_unsigned_v<T>) {
      fits = s >= 0 && static_cast<uint64_t>(s) <= static_cast<uint64_t>(Limits::max());
    } else {
      fits = s >= Limits::min() && s <= Limits::max();
    }
    if (!fits) return st.fail(j, typeName<T>(), shown(j));
    out = static_cast<T>(s);
    return true;
  }
  if (j.is_number_float()) return st.fail(j, typeName<T>(), shown(j));
  return st.fail(j, typeName<T>());
}

template <std::floating_point T>
bool readFloating(const nlohmann::json& j, T& out, DecodeState& st) {
  if (!j.is_number()) return st.fail(j, typeName<T>());
  double d = j.get<double>();
  if (!fitsFloat<T>(d)) return st.fail(j, typeName<T>(), shown(j));
  out = static_cast<T>(d);
  return true;
}

// A number inside a JSON string; a bare number is refused.
template <typename T>
bool readQuoted(const nlohmann::json& j, T& out, DecodeState& st) {
  const std::string type = typeName<T>() + " as a JSON string";
  if (!j.is_string()) return st.fail(j, type);
  if (!fromText(j.get_ref<const std::string&>(), out)) return st.fail(j, type, shown(j));
  return true;
}

template <JsonRecord R>
bool readRecord(const nlohmann::json& j, R& out, DecodeState& st);

// A map key; M is the map's type, for the message.
template <typename M, typename K>
bool readKey(const std::string& text, K& out, DecodeState& st) {
  if constexpr (std::same_as<K, std::string>) {
    out = text;
    return true;
  } else {
    if (fromText(text, out)) return true;
    return st.failKey(text, typeName<M>());
  }
}

template <typename T>
bool read(const nlohmann::json& j, T& out, DecodeState& st, bool asString) {
  if (j.is_null()) {
    out = T{};
    return true;
  }
  if constexpr (std::same_as<T, nlohmann::json>) {
    out = j;
    numbersToFloat(out);
    return true;
  } else if constexpr (std::same_as<T, std::string>) {
    if (!j.is_string()) return st.fail(j, typeName<T>());
    out = j.get_ref<const std::string&>();
    return true;
  } else if constexpr (std::same_as<T, bool>) {
    if (!j.is_boolean()) return st.fail(j, typeName<T>());
    out = j.get<bool>();
    return true;
  } else if constexpr (Integer<T>) {
    return asString ? readQuoted(j, out, st) : readInteger(j, out, st);
  } else if constexpr (std::floating_point<T>) {
    return asString ? readQuoted(j, out, st) : readFloating(j, out, st);
  } else if constexpr (IsOptional<T>::value) {
    typename T::value_type value{};
    if (!read(j, value, st, asString)) return false;
    out = std::move(value);
    return true;
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) return st.fail(j, typeName<T>());
    out.clear();
    out.reserve(j.size());
    for (const auto& element : j) {
      out.emplace_back();
      if (!read(element, out.back(), st, false)) return false;
    }
    return true;
  } else if constexpr (IsMap<T>::value) {
    if (!j.is_object()) return st.fail(j, typeName<T>());
    out.clear();
    for (auto it = j.begin(); it != j.end(); ++it) {
      typename T::key_type key{};
      if (!readKey<T>(it.key(), key, st)) return false;
      typename T::mapped_type value{};
      if (!read(it.value(), value, st, false)) return false;
      out.insert_or_assign(std::move(key), std::move(value));
    }
    return true;
  } else {
    return readRecord(j, out, st);
  }
}

template <typename R, typename T>
bool readField(const nlohmann::json& object, R& out, const Field<R, T>& f, DecodeState& st) {
  auto it = object.find(f.key);
  if (it == object.end()) return true;
  st.path.push_back(f.key);
  if (!read(*it, out.*f.member, st, (f.options & kAsString) != 0)) return false;
  st.path.pop_back();
  return true;
}

template <JsonRecord R>
bool readRecord(const nlohmann::json& j, R& out, DecodeState& st) {
  static constexpr auto spec = fieldsOf<R>();
  if (!j.is_object()) return st.fail(j, std::string(spec.name));
  if (st.path.empty()) st.root = spec.name;
  return std::apply([&](const auto&... f) { return (readField(j, out, f, st) && ...); },
                    spec.fields);
}

// ---- Direct decoding ----
//
// The same rules as read() above, applied while the text is read. Each
// function answers false where the direct walk does not decide (see the top of
// this file); it never makes an error of its own.

template <JsonRecord R>
bool readRecordText(base::JsonReader& in, R& out);

// Any value as a document, every number as a double (as any-values hold
// them); a key given twice keeps its last value, as the parser does.
bool readAny(base::JsonReader& in, nlohmann::json& out);

template <Integer T>
bool fitsInteger(const base::JsonNumber& n, T& out) {
  using Limits = std::numeric_limits<T>;
  if (n.kind == base::JsonNumber::Kind::kUnsigned) {
    if (n.unsigned_value > static_cast<uint64_t>(Limits::max())) return false;
    out = static_cast<T>(n.unsigned_value);
    return true;
  }
  if (n.kind != base::JsonNumber::Kind::kSigned) return false;
  const int64_t s = n.signed_value;
  if constexpr (std::is_unsigned_v<T>) {
    if (s < 0 || static_cast<uint64_t>(s) > static_cast<uint64_t>(Limits::max())) return false;
  } else {
    if (s < Limits::min() || s > Limits::max()) return false;
  }
  out = static_cast<T>(s);
  return true;
}

template <typename T>
bool readText(base::JsonReader& in, T& out, bool asString) {
  if (in.peek() == 'n') {
    out = T{};
    return in.null();
  }
  if constexpr (std::same_as<T, nlohmann::json>) {
    return readAny(in, out);
  } else if constexpr (std::same_as<T, std::string>) {
    return in.string(out);
  } else if constexpr (std::same_as<T, bool>) {
    return in.boolean(out);
  } else if constexpr (Integer<T> || std::floating_point<T>) {
    if (asString) {
      std::string_view text;
      std::string scratch;
      return in.string(text, scratch) && fromText(text, out);
    }
    base::JsonNumber n;
    if (!in.number(n)) return false;
    if constexpr (Integer<T>) {
      return fitsInteger(n, out);
    } else {
      const double d = n.asDouble();
      if (!fitsFloat<T>(d)) return false;
      out = static_cast<T>(d);
      return true;
    }
  } else if constexpr (IsOptional<T>::value) {
    typename T::value_type value{};
    if (!readText(in, value, asString)) return false;
    out = std::move(value);
    return true;
  } else if constexpr (IsVector<T>::value) {
    bool empty;
    if (!in.beginArray(empty)) return false;
    out.clear();
    for (bool more = !empty; more;) {
      out.emplace_back();
      if (!readText(in, out.back(), false) || !in.moreElements(more)) return false;
    }
    return true;
  } else if constexpr (IsMap<T>::value) {
    bool empty;
    if (!in.beginObject(empty)) return false;
    out.clear();
    std::string_view name;
    std::string scratch;
    for (bool more = !empty; more;) {
      if (!in.key(name, scratch)) return false;
      typename T::key_type key{};
      if constexpr (std::same_as<typename T::key_type, std::string>) {
        key = name;
      } else if (!fromText(name, key)) {
        return false;
      }
      typename T::mapped_type value{};
      if (!readText(in, value, false)) return false;
      if constexpr (std::same_as<typename T::key_type, std::string>) {
        out.insert_or_assign(std::move(key), std::move(value));  // the last one holds
      } else if (!out.try_emplace(key, std::move(value)).second) {
        return false;  // two texts of one number: the parser's order decides
      }
      if (!in.moreMembers(more)) return false;
    }
    return true;
  } else {
    return readRecordText(in, out);
  }
}

template <JsonRecord R>
bool readRecordText(base::JsonReader& in, R& out) {
  static constexpr auto spec = fieldsOf<R>();
  constexpr size_t kCount = std::tuple_size_v<decltype(spec.fields)>;
  bool empty;
  if (!in.beginObject(empty)) return false;
  std::array<bool, kCount> seen{};
  std::string_view name;
  std::string scratch;
  for (bool more = !empty; more;) {
    if (!in.key(name, scratch)) return false;
    bool ok = true;
    // The member of that key, read once; a second one is left to the parser.
    auto member = [&]<size_t I>(std::integral_constant<size_t, I>) {
      const auto& f = std::get<I>(spec.fields);
      if (f.key != name) return false;
      ok = !seen[I] && readText(in, out.*f.member, (f.options & kAsString) != 0);
      seen[I] = true;
      return true;
    };
    const bool matched = [&]<size_t... I>(std::index_sequence<I...>) {
      return (member(std::integral_constant<size_t, I>{}) || ...);
    }
    (std::make_index_sequence<kCount>{});
    if (!matched) ok = in.skip();
    if (!ok || !in.moreMembers(more)) return false;
  }
  return true;
}

}  // namespace codec

// Appends the JSON form of a value (a record, a list of records, ...) to w.
template <typename T>
void encodeTo(JsonWriter& w, const T& value) {
  codec::write(w, value, false);
}

// The exact bytes of a value; fails only on NaN or an infinity.
template <typename T>
base::Result<std::string> encode(const T& value) {
  JsonWriter w;
  encodeTo(w, value);
  if (auto status = w.status(); !status) return std::unexpected(status.error());
  return w.take();
}

// Parses JSON text, refusing nesting deeper than kMaxJsonDepth (the decoders
// walk values recursively).
inline constexpr size_t kMaxJsonDepth = 1000;
base::Result<nlohmann::json> parseJson(std::string_view text);

// Decodes an already parsed value (from parseJson) into a T.
template <typename T>
base::Result<T> decodeJson(const nlohmann::json& j) {
  T out{};
  codec::DecodeState st;
  if (!codec::read(j, out, st, false)) return base::fail(std::move(st.error));
  return out;
}

// Decodes JSON text straight into a T where the direct walk decides (see the
// top of this file); none where the text must go to the parser.
template <typename T>
std::optional<T> decodeDirect(std::string_view text) {
  std::optional<T> out(std::in_place);
  base::JsonReader in(text, kMaxJsonDepth);
  if (!codec::readText(in, *out, false) || !in.atEnd()) out.reset();
  return out;
}

// Decodes JSON text into a T: a record, std::vector<Record> for a JSON array
// of records, std::optional<Record> where null means no record.
template <typename T>
base::Result<T> decode(std::string_view text) {
  if (std::optional<T> direct = decodeDirect<T>(text)) return std::move(*direct);
  auto parsed = parseJson(text);
  if (!parsed) return std::unexpected(parsed.error());
  return decodeJson<T>(*parsed);
}

template <typename T>
base::Result<std::vector<T>> decodeList(std::string_view text) {
  return decode<std::vector<T>>(text);
}

}  // namespace apiclient

#endif  // APICLIENT_RECORD_CODEC_H_
