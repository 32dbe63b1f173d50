// Shared pieces of the contact group suites: resource data of a
// nivora_contact_group built from a small configuration, block elements,
// the encoded record, and log capture.
#ifndef TESTS_CONTACTS_CONTACT_FIXTURE_H_
#define TESTS_CONTACTS_CONTACT_FIXTURE_H_

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "apiclient/contact_group.h"
#include "apiclient/record_codec.h"
#include "base/format.h"
#include "base/log.h"
#include "nivora/resource_nivora_contact.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"
#include "sdk/value.h"
#include "tests/support/log_capture.h"

namespace sdk {
// Values in failure messages as %#v prints them.
inline void PrintTo(const Value& v, std::ostream* os) {
  *os << base::format("%#v", v);
}
}  // namespace sdk

namespace contacttest {

using sdk::Value;
using List = sdk::Value::List;
using Map = sdk::Value::Map;

inline std::shared_ptr<const sdk::Schema> contactSchema() {
  static const auto schema =
      std::make_shared<const sdk::Schema>(nivora::resourceContactGroup().schema);
  return schema;
}

// A configuration holding the name and the given attributes.
inline Map groupConfig(Map attrs = {}) {
  attrs.emplace("name", Value("ops"));
  return attrs;
}

// A block of the given elements.
inline Value block(std::initializer_list<Map> elements) {
  List out;
  for (const Map& e : elements)
    out.push_back(Value(e));
  return Value(std::move(out));
}

inline sdk::Data createData(const Map& config) {
  return sdk::Data::forCreate(contactSchema(), config);
}

inline sdk::Data storedData(const Map& attributes, std::string id = "/contact_group/1") {
  return sdk::Data::forStored(contactSchema(), sdk::State{std::move(id), attributes});
}

inline apiclient::ContactGroup decodeGroup(std::string_view json) {
  auto cg = apiclient::decode<apiclient::ContactGroup>(json);
  return cg ? *cg : apiclient::ContactGroup{};
}

// The record's JSON, or the build's error text.
inline std::string built(const Map& config) {
  sdk::Data d = createData(config);
  auto cg = nivora::getContactGroupInput(d);
  if (!cg) return "error: " + cg.error().text;
  auto json = apiclient::encode(*cg);
  return json ? *json : "error: " + json.error().text;
}

using test::LogCapture;

}  // namespace contacttest

#endif  // TESTS_CONTACTS_CONTACT_FIXTURE_H_
