// How a record declares its JSON form: one list of its members, in the order
// they are written, each with its JSON key and its options. The encoder and
// the decoder of record_codec.h both walk this one list.
//
//   struct MetricQuery { std::string Query; std::string Type; };
//   constexpr auto jsonRecord(const MetricQuery*) {
//     return recordFields("MetricQuery", field("query", &MetricQuery::Query),
//                         field("type", &MetricQuery::Type));
//   }
//
// jsonRecord is found by argument-dependent lookup, so a record of any
// namespace declares it beside itself. The member's C++ type decides its JSON
// kind:
//   std::string, bool, integers of 8 to 64 bits, float (32-bit), double
//   std::optional<T>            null when absent
//   std::vector<T>              an array; never null
//   std::optional<std::vector<T>>, std::optional<std::map<..>>
//                               lists and maps whose absent state is null
//   std::map<std::string, T>    an object, keys ascending
//   std::map<uint8_t, T> etc.   an object keyed by the numbers' decimal texts
//   nlohmann::json              any JSON value; null when it holds nothing
//   another record              a nested object, always written
#ifndef APICLIENT_RECORD_MEMBERS_H_
#define APICLIENT_RECORD_MEMBERS_H_

#include <string_view>
#include <tuple>

namespace apiclient {

enum FieldOption : unsigned {
  kOmitEmpty = 1,  // left out when false, 0, "", absent, or an empty list or map
  kAsString = 2,   // a number written inside a JSON string ("12"); bare numbers refused
};

template <typename Record, typename T>
struct Field {
  std::string_view key;
  T Record::*member;
  unsigned options;
};

template <typename Record, typename T>
constexpr Field<Record, T> field(std::string_view key, T Record::*member, unsigned options = 0) {
  return {key, member, options};
}

template <typename Record, typename... Ts>
struct RecordFields {
  std::string_view name;  // the record's type name, as decoding errors show it
  std::tuple<Field<Record, Ts>...> fields;
};

template <typename Record, typename... Ts>
constexpr RecordFields<Record, Ts...> recordFields(std::string_view name,
                                                   Field<Record, Ts>... fields) {
  return {name, {fields...}};
}

}  // namespace apiclient

#endif  // APICLIENT_RECORD_MEMBERS_H_
