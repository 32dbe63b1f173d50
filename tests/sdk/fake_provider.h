// A small fake provider for the framework tests: one resource type
// "fake_thing" backed by an in-memory service, one data source "fake_info",
// and settings with a required, sensitive, environment-defaulted key.
#ifndef TESTS_SDK_FAKE_PROVIDER_H_
#define TESTS_SDK_FAKE_PROVIDER_H_

#include <atomic>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "base/duration.h"
#include "base/format.h"
#include "base/sethash.h"
#include "sdk/lifecycle.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"

namespace sdk::testing {

// The service: objects by identifier, plus switches that make the next
// operations misbehave.
struct FakeService {
  // Guards objects and next. It is not recursive, so thingCreate and thingUpdate must let go of it
  // before they call thingRead, which locks it again.
  std::mutex mu;
  // Each record written by thingCreate or thingUpdate has an entry for every name in kKept.
  // thingRead fetches them with at(), which throws if one is absent, so records that a test puts
  // here by hand need the full set too.
  std::map<std::string, Value::Map> objects;
  // Only counts up, so the identifier of a deleted object is not handed out again.
  int next = 1;
  // Atomic because the configure function raises it without taking mu.
  std::atomic<int> configure_calls{0};

  // Like the switches below, it stays on until a test turns it off; the operations only read it.
  bool create_fails = false;  // before the object exists
  // The object is stored and the create succeeds, but the caller gets no identifier for it.
  bool create_sets_no_id = false;
  bool read_fails = false;  // after writing "name"
  // The read succeeds with an empty identifier, having written only "name".
  bool read_clears_id = false;
  // Makes the check return an error, which is different from the answer false for a missing
  // object.
  bool exists_fails = false;
  bool update_fails = false;
  // The object and the identifier both stay in place.
  bool delete_fails = false;
};

// The cast needs the exact type that the configure function stored, a shared_ptr<FakeService>; an
// empty context or another type throws std::bad_any_cast. The returned copy keeps the service
// alive during the operation.
inline std::shared_ptr<FakeService> service(const Context& context) {
  return std::any_cast<std::shared_ptr<FakeService>>(context);
}

// Strips blanks, tabs and newlines at both ends only. For "  a b \n" the first kept index is 2 and
// the last is 4, so 3 characters remain: "a b".
inline std::string trimmed(const Value& v) {
  const std::string& s = v.asString();
  size_t b = s.find_first_not_of(" \t\n");
  // Text made only of blanks has no first kept character, and substr would throw for the position
  // npos.
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\n") - b + 1);
}

// Returns plain text and has no way to report an error, so an unparsable input such as "soon"
// becomes the visible value "<invalid soon>".
inline std::string secondsText(const Value& v) {
  auto d = base::parseDuration(v.asString());
  if (!d) return "<invalid " + v.asString() + ">";
  return std::to_string(*d / base::kSecond) + "s";
}

// Attributes the service keeps as given; the read writes them back raw.
inline const char* const kKept[] = {"name", "notes",  "kind",    "period", "window",
                                    "port", "ratio",  "enabled", "tags",   "headers",
                                    "rule", "member", "secret",  "alpha",  "beta"};

// Copies the stored record into d, then fills in values the way a real service would. The fills go
// to d only, so the record keeps what the configuration gave. Create and update both end here,
// which means that a failing read also makes them fail.
inline base::Status thingRead(Data& d, const Context& context) {
  auto svc = service(context);
  std::lock_guard<std::mutex> lock(svc->mu);
  auto it = svc->objects.find(d.id());
  // A missing object is an error here and leaves the identifier alone; thingExists is the one that
  // reports absence as a plain false.
  if (it == svc->objects.end()) return base::fail("API response code 404: no such thing");
  const Value::Map& record = it->second;
  // Written ahead of the other attributes so that read_fails can leave d half updated: the new
  // name beside old values.
  if (auto s = d.set("name", record.at("name")); !s) return s;
  if (svc->read_fails) return base::fail("read failed after writing name");
  if (svc->read_clears_id) {
    d.setId("");
    return {};
  }
  for (const char* name : kKept) {
    // Compares through std::string, since == on two const char* would compare addresses.
    if (name == std::string("name")) continue;
    if (auto s = d.set(name, record.at(name)); !s) return s;
  }
  // The service fills what the configuration left out.
  if (record.at("kind").asString().empty()) (void)d.set("kind", "plain");
  if (record.at("notes").asString().empty()) (void)d.set("notes", "from service");
  Value::List rules;
  for (const Value& r : record.at("rule").asList()) {
    // A copy, so that filling in function does not change the stored record.
    Value::Map m = r.asMap();
    if (m["function"].asString().empty()) m["function"] = "avg";
    rules.push_back(Value(m));
  }
  (void)d.set("rule", Value(rules));
  (void)d.set("created", 1700000000);
  return {};
}

// Stores a record, sets the identifier and reads the object back. The points of failure differ in
// what they leave behind: a refusal leaves neither object nor identifier, create_sets_no_id leaves
// an object without identifier, and a failed read leaves both.
inline base::Status thingCreate(Data& d, const Context& context) {
  auto svc = service(context);
  if (d.get("name").asString() == "boom") {
    // A fault in provider code, after the object exists.
    d.setId("/thing/boom");
    // Thrown after setId, so the caller has to deal with an exception while d already carries an
    // identifier. Nothing was added to objects.
    throw std::out_of_range("pairing index out of range");
  }
  // Declared outside the block because it is needed after the lock is released.
  std::string id;
  {
    // The inner block ends the lock before thingRead takes the same mutex; holding it any longer
    // would deadlock.
    std::lock_guard<std::mutex> lock(svc->mu);
    // Tested before next moves on, so a refused create uses up no number.
    if (svc->create_fails) return base::fail("create refused by the service");
    Value::Map record;
    // get supplies defaults and zero values as well, which gives the record an entry for each name
    // even when the configuration leaves it out.
    for (const char* name : kKept)
      record[name] = d.get(name);
    id = base::format("/thing/%d", svc->next++);
    svc->objects[id] = record;
  }
  if (svc->create_sets_no_id) return {};
  d.setId(id);
  return thingRead(d, context);
}

// Replaces the whole record with what d reads now; nothing of the old record is merged in.
inline base::Status thingUpdate(Data& d, const Context& context) {
  auto svc = service(context);
  {
    std::lock_guard<std::mutex> lock(svc->mu);
    // Returns before the record is touched, so the service keeps the old values.
    if (svc->update_fails) return base::fail("update refused by the service");
    Value::Map record;
    for (const char* name : kKept)
      record[name] = d.get(name);
    // operator[] inserts when the key is missing, so updating an object that has vanished creates
    // it again under the same identifier.
    svc->objects[d.id()] = record;
  }
  return thingRead(d, context);
}

// Deleting an object that is already gone succeeds, because erase ignores an unknown key. The
// identifier is cleared only after the refusal check, so a failed delete still points at its
// object.
inline base::Status thingDelete(Data& d, const Context& context) {
  auto svc = service(context);
  std::lock_guard<std::mutex> lock(svc->mu);
  if (svc->delete_fails) return base::fail("delete refused by the service");
  svc->objects.erase(d.id());
  d.setId("");
  return {};
}

// Has three outcomes: true, false for an identifier the service does not know, and an error when
// the service cannot answer.
inline base::Result<bool> thingExists(Data& d, const Context& context) {
  auto svc = service(context);
  std::lock_guard<std::mutex> lock(svc->mu);
  if (svc->exists_fails) return base::fail("API response code 500: try later");
  return svc->objects.contains(d.id());
}

// Reacts to two exact names: "bad" gives an error, "old" gives a warning only. Other names pass
// without a message.
inline ValidateResult nameValidator(const Value& v, std::string_view) {
  ValidateResult r;
  if (v.asString() == "bad") r.errors.push_back(base::errorf("invalid name %q", v.asString()));
  if (v.asString() == "old")
    r.warnings.push_back(base::format("name %q is deprecated", v.asString()));
  return r;
}

// Builds a new resource on each call, so callers do not share schema objects. The nested rule and
// member blocks come first, because the main schema stores pointers to them.
inline std::shared_ptr<Resource> thingResource() {
  auto rule = std::make_shared<Resource>();
  // a and b exclude each other. Their paths start at the top-level attribute and carry no element
  // index.
  rule->schema = {
      {"value", makeAttribute({.type = Type::kString, .required = true})},
      {"function", makeAttribute({.type = Type::kString, .optional = true, .computed = true})},
      {"a", makeAttribute({.type = Type::kString, .optional = true, .conflicts_with = {"rule.b"}})},
      {"b", makeAttribute({.type = Type::kString, .optional = true, .conflicts_with = {"rule.a"}})},
  };
  auto member = std::make_shared<Resource>();
  member->schema = {
      {"id", makeAttribute({.type = Type::kString, .required = true})},
      {"weight", makeAttribute({.type = Type::kInt, .optional = true, .default_value = 1})},
      {"query", makeAttribute({.type = Type::kString, .optional = true, .state_func = trimmed})},
      {"key", makeAttribute({.type = Type::kString, .optional = true, .sensitive = true})},
  };
  auto r = std::make_shared<Resource>();
  r->schema = {
      {"name", makeAttribute({.type = Type::kString, .required = true, .validate = nameValidator})},
      {"notes",
       makeAttribute(
           {.type = Type::kString, .optional = true, .computed = true, .state_func = trimmed})},
      {"kind", makeAttribute(
                   {.type = Type::kString, .optional = true, .computed = true, .force_new = true})},
      {"period",
       makeAttribute({.type = Type::kString, .optional = true, .state_func = secondsText})},
      {"window", makeAttribute({.type = Type::kString,
                                .optional = true,
                                .default_value = "300s",
                                .diff_suppress =
                                    [](std::string_view, std::string_view old_text,
                                       std::string_view new_text, const Data&) {
                                      // Compares lengths of time instead of text: "5m" and "300s"
                                      // count as equal. If either side does not parse, the
                                      // difference is kept.
                                      auto a = base::parseDuration(old_text);
                                      auto b = base::parseDuration(new_text);
                                      return a && b && *a == *b;
                                    }})},
      {"port", makeAttribute({.type = Type::kInt,
                              .optional = true,
                              .default_value = "443",
                              .validate =
                                  [](const Value& v, std::string_view) {
                                    ValidateResult r;
                                    // Refuses the very number that the default gives, so a default
                                    // that went through validation would show up as this error.
                                    if (v.asInt() == 443) {
                                      r.errors.push_back(base::Error("port 443 is reserved"));
                                    }
                                    return r;
                                  }})},
      {"ratio", makeAttribute({.type = Type::kFloat, .optional = true})},
      {"enabled", makeAttribute({.type = Type::kBool, .optional = true, .default_value = true})},
      {"tags", makeAttribute({.type = Type::kSet,
                              .optional = true,
                              .validate =
                                  [](const Value& v, std::string_view) {
                                    ValidateResult r;
                                    // Reads v as text although the attribute is a set: this
                                    // validator is handed one tag at a time, unlike those of
                                    // headers and rule, which get the whole collection.
                                    if (v.asString().find(':') == std::string::npos) {
                                      r.errors.push_back(
                                          base::errorf("tag %q lacks a ':'", v.asString()));
                                    }
                                    return r;
                                  }})},
      {"headers", makeAttribute({.type = Type::kMap,
                                 .optional = true,
                                 .validate =
                                     [](const Value& v, std::string_view) {
                                       ValidateResult r;
                                       // Two headers pass, a third draws the error.
                                       if (v.asMap().size() > 2) {
                                         r.errors.push_back(base::Error("at most 2 headers"));
                                       }
                                       return r;
                                     }})},
      {"rule", makeAttribute(
                   {.type = Type::kList,
                    .block = rule,
                    .optional = true,
                    // Sees the configured elements together.
                    .validate =
                        [](const Value& v, std::string_view path) {
                          ValidateResult r;
                          const Value::List& rules = v.asList();
                          // The size test comes first and protects both index accesses. Only value
                          // is compared, so two rules that differ in function still draw the
                          // warning.
                          if (rules.size() == 2 && rules[0].at("value") == rules[1].at("value")) {
                            r.warnings.push_back(base::format("%s: two rules of one value", path));
                          }
                          return r;
                        },
                    .max_items = 2})},
      {"member", makeAttribute({.type = Type::kSet,
                                .block = member,
                                .optional = true,
                                .min_items = 1,
                                .set_hash = {"memberById",
                                             [](const Value& e) {
                                               // Only the id decides the key: {"m1", weight 1} and
                                               // {"m1", weight 2} count as the same element.
                                               return base::hashText(e.at("id").asString());
                                             }}})},
      {"secret", makeAttribute({.type = Type::kString,
                                .optional = true,
                                .sensitive = true,
                                .validate =
                                    [](const Value& v, std::string_view) {
                                      ValidateResult r;
                                      // Counts bytes: 7 are refused, 8 are accepted.
                                      if (v.asString().size() < 8) {
                                        r.errors.push_back(
                                            base::errorf("secret %q is too short", v.asString()));
                                      }
                                      return r;
                                    }})},
      {"token", makeAttribute({.type = Type::kString,
                               .required = true,
                               .sensitive = true,
                               .env_default = {{"FAKE_THING_TOKEN"}, Value()}})},
      {"alpha",
       makeAttribute({.type = Type::kString, .optional = true, .conflicts_with = {"beta"}})},
      {"beta", makeAttribute({.type = Type::kString, .optional = true, .default_value = "b"})},
      {"created", makeAttribute({.type = Type::kInt, .computed = true})},
  };
  r->create = thingCreate;
  r->read = thingRead;
  r->update = thingUpdate;
  r->del = thingDelete;
  r->exists = thingExists;
  r->importer = importPassthrough();
  return r;
}

// Its read derives the identifier from the filter, so the default filter "all" gives "info-all".
// label is computed but not written by the read.
inline std::shared_ptr<DataSource> infoSource() {
  auto d = std::make_shared<DataSource>();
  d->schema = {
      {"filter", makeAttribute({.type = Type::kString, .optional = true, .default_value = "all"})},
      {"count", makeAttribute({.type = Type::kInt, .computed = true})},
      {"label", makeAttribute({.type = Type::kString, .computed = true})},
  };
  d->read = [](Data& data, const Context&) -> base::Status {
    // Turns a leftover identifier into a failure, so the caller has to pass fresh data for each
    // read.
    if (!data.id().empty()) return base::fail("a data source read starts without identifier");
    data.setId("info-" + data.get("filter").asString());
    return data.set("count", 3);
  };
  return d;
}

// The provider; its configure function hands out the given service.
inline std::shared_ptr<Provider> fakeProvider(std::shared_ptr<FakeService> svc) {
  auto p = std::make_shared<Provider>();
  p->schema = {
      {"key", makeAttribute({.type = Type::kString,
                             .required = true,
                             .sensitive = true,
                             .env_default = {{"FAKE_PROVIDER_KEY"}, Value()}})},
      {"url", makeAttribute({.type = Type::kString,
                             .optional = true,
                             .env_default = {{"FAKE_PROVIDER_URL"}, "https://fake.invalid"}})},
  };
  p->resources = {{"fake_thing", thingResource()}};
  p->data_sources = {{"fake_info", infoSource()}};
  // Captures the pointer by value, so the provider shares ownership and the service lives at least
  // as long as this function does.
  p->configure = [svc](Data& settings) -> base::Result<Context> {
    // Counted before the key is looked at, so refused attempts are included.
    svc->configure_calls++;
    if (settings.get("key").asString().empty()) {
      return base::fail("Error initializing Fake: key " + base::quote("") + " is empty");
    }
    // Lets a test choose a failing configuration through the key alone; the message quotes that
    // key.
    if (settings.get("key").asString().starts_with("refuse-")) {
      return base::fail(
          base::format("Error initializing Fake: key %q refused", settings.get("key").asString()));
    }
    // Wraps the shared_ptr itself, the type that service() casts back to. Storing a raw pointer or
    // a reference here would make each operation throw.
    return Context(svc);
  };
  return p;
}

// A test name made of a case's description.
inline std::string caseName(std::string_view description) {
  // GoogleTest accepts only letters, digits and underscores in parameterized test names. "a b" and
  // "a-b" both become "a_b", so descriptions within one suite must differ in more than
  // punctuation.
  std::string n;
  // The cast matters for bytes above 127: where char is signed they are negative, and passing such
  // a value to isalnum is undefined.
  for (char ch : description)
    n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
}

}  // namespace sdk::testing

#endif  // TESTS_SDK_FAKE_PROVIDER_H_
