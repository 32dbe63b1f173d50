/*
 * Defines a read-only data source for one account: its schema and the read that fills it. The read
 * picks an account from `id` or `current`, fetches it, turns the invites, usage and users into
 * lists of maps, then stores the attributes one by one. The names are written out separately in
 * the schema, in the list conversions and in the table of writes, so renaming or adding an
 * attribute means changing them together.
 */
#include "nivora/data_source_nivora_account.h"

#include <map>
#include <string>
#include <string_view>

#include "base/format.h"
#include "nivora/resource_ops.h"
#include "nivora/validators.h"

namespace nivora {
namespace {

// Only these four attributes have a description; every other one is empty,
// and the look-up goes straight to this map, so nothing is logged for them.
const std::map<std::string, std::string, std::less<>>& accountDescriptions() {
  static const std::map<std::string, std::string, std::less<>> descriptions = {
      {"contact_groups", "Contact Groups in this account"},
      {"invites", "Outstanding invites attached to the account"},
      {"usage", "Account's usage limits"},
      {"users", "Users attached to this account"},
  };
  return descriptions;
}

// Gives an empty string for a name without an entry. The map's transparent comparator lets a
// string_view be looked up without building a string first.
std::string describe(std::string_view name) {
  const auto& map = accountDescriptions();
  auto it = map.find(name);
  return it == map.end() ? std::string() : it->second;
}

sdk::AttributePtr computed(sdk::Type type, std::string_view name) {
  return sdk::makeAttribute({.type = type, .computed = true, .description = describe(name)});
}

// A computed list of blocks whose attributes are all computed and undescribed.
sdk::AttributePtr computedBlocks(std::string_view name,
                                 std::initializer_list<std::pair<const char*, sdk::Type>> attrs) {
  // The attribute names and types given here must match the maps built by the
  // accountInvitesToState, accountUsageToState and accountUsersToState conversions below.
  auto block = std::make_shared<sdk::Resource>();
  for (const auto& [attr, type] : attrs) {
    block->schema.emplace(attr, sdk::makeAttribute({.type = type, .computed = true}));
  }
  return sdk::makeAttribute({.type = sdk::Type::kList,
                             .block = std::move(block),
                             .computed = true,
                             .description = describe(name)});
}

sdk::Schema accountSchema() {
  using sdk::Type;
  sdk::Schema s;
  for (const char* name : {"address1", "address2", "cc_email", "city", "country", "description",
                           "name", "owner", "state", "timezone", "ui_base_url"}) {
    s.emplace(name, computed(Type::kString, name));
  }
  s.emplace("contact_groups", sdk::makeAttribute({.type = Type::kList,
                                                  .elem = Type::kString,
                                                  .computed = true,
                                                  .description = describe("contact_groups")}));
  // `id` and `current` exclude each other in the configuration. Both are also computed, so either
  // may be left out. The pattern wants the full path form: `/account/12` passes, while `12` and
  // `/account/` do not.
  s.emplace("id", sdk::makeAttribute({
                      .type = Type::kString,
                      .optional = true,
                      .computed = true,
                      .description = describe("id"),
                      .validate = validateFuncs({validateRegexp("id", "^(/account/(.+))$")}),
                      .conflicts_with = {"current"},
                  }));
  s.emplace("current", sdk::makeAttribute({
                           .type = Type::kBool,
                           .optional = true,
                           .computed = true,
                           .description = describe("current"),
                           .conflicts_with = {"id"},
                       }));
  s.emplace("invites",
            computedBlocks("invites", {{"email", Type::kString}, {"role", Type::kString}}));
  s.emplace("usage",
            computedBlocks("usage",
                           {{"limit", Type::kInt}, {"type", Type::kString}, {"used", Type::kInt}}));
  s.emplace("users", computedBlocks("users", {{"id", Type::kString}, {"role", Type::kString}}));
  return s;
}

// Absent optional text is stored as an empty string, so the state does not tell a missing value
// from an empty one.
std::string orEmpty(const std::optional<std::string>& text) {
  return text.value_or("");
}

}  // namespace

sdk::DataSource dataSourceNivoraAccount() {
  return sdk::DataSource{.schema = accountSchema(), .read = dataSourceNivoraAccountRead};
}

sdk::Value::List accountInvitesToState(const apiclient::Account& a) {
  sdk::Value::List out;
  for (const auto& invite : a.Invites) {
    out.push_back(sdk::Value::Map{{"email", invite.Email}, {"role", invite.Role}});
  }
  return out;
}

sdk::Value::List accountUsageToState(const apiclient::Account& a) {
  sdk::Value::List out;
  for (const auto& usage : a.Usage) {
    out.push_back(
        sdk::Value::Map{{"limit", usage.Limit}, {"type", usage.Type}, {"used", usage.Used}});
  }
  return out;
}

// The `id` of each element is the user's CID, and only the role goes with it.
sdk::Value::List accountUsersToState(const apiclient::Account& a) {
  sdk::Value::List out;
  for (const auto& user : a.Users) {
    out.push_back(sdk::Value::Map{{"id", user.UserCID}, {"role", user.Role}});
  }
  return out;
}

// Nothing is written to `d` until the fetch has succeeded and the answer has proved to carry a
// CID, so a failure up to that point leaves the data as it was.
base::Status dataSourceNivoraAccountRead(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, "account read");
  if (!ctx) return base::fail(ctx.error());

  // An empty cid stands for the current account, so that is what is read when neither attribute is
  // set.
  std::string cid;
  if (auto id = d.getIfSet("id")) cid = id->asString();
  // A true `current` wins over whatever `id` holds; a false one changes nothing and leaves the
  // choice to `id`.
  if (auto current = d.getIfSet("current"); current && current->asBool()) cid.clear();

  base::Result<apiclient::Account> fetched = apiclient::FetchAccount(*(*ctx)->client, cid);
  if (!fetched) return base::fail(fetched.error());
  const apiclient::Account& a = *fetched;
  // An answer without a CID is no account at all (an empty or null body):
  // taking it would write an empty identifier and report success.
  if (a.CID.empty()) {
    return base::fail(base::format("the service returned no account for %q",
                                   cid.empty() ? std::string("/account/current") : cid));
  }

  // The block lists are converted before the identifier is set, so the steps after it only store
  // values.
  const sdk::Value::List invites = accountInvitesToState(a);
  const sdk::Value::List usage = accountUsageToState(a);
  const sdk::Value::List users = accountUsersToState(a);

  // The identifier comes from the answer, not the request, so a read of the current account ends
  // up with its actual CID. It is set before the attributes and is not taken back here if one of
  // the block lists fails to store.
  d.setId(a.CID);

  sdk::Value::List groups;
  for (const auto& g : a.ContactGroups)
    groups.push_back(g);

  // Written in this order; only the three block lists end the read on failure.
  const std::pair<const char*, sdk::Value> writes[] = {
      {"address1", orEmpty(a.Address1)},
      {"address2", orEmpty(a.Address2)},
      {"cc_email", orEmpty(a.CCEmail)},
      {"id", a.CID},
      {"city", orEmpty(a.City)},
      {"contact_groups", std::move(groups)},
      {"country", a.Country},
      {"description", orEmpty(a.Description)},
      {"invites", invites},
      {"name", a.Name},
      {"owner", a.OwnerCID},
      {"state", orEmpty(a.StateProv)},
      {"timezone", a.Timezone},
      {"ui_base_url", a.UIBaseURL},
      {"usage", usage},
      {"users", users},
  };
  // A failed write of any other attribute is dropped and the loop goes on. If `usage` fails, the
  // read ends with an error, `users` is not attempted, and the attributes already stored are not
  // undone here.
  for (const auto& [name, value] : writes) {
    base::Status s = d.set(name, value);
    // The view makes the comparisons below compare text; comparing the `const char*` itself with a
    // literal would compare addresses.
    const std::string_view attr = name;
    if (!s && (attr == "invites" || attr == "usage" || attr == "users")) {
      return base::fail(
          storeError("Unable to store account %q attribute: {{err}}", attr, s.error()));
    }
  }
  return {};
}

}  // namespace nivora
