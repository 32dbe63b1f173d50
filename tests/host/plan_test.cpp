/*
 * Checks the text shown for planned changes and stored states, the counts under a plan and the
 * wording of elapsed times. Most tests build changes with change(), render them against the small
 * schema below and compare with exact text or look for parts of it. Secrets must stay hidden, and
 * the layout of the stored JSON must not alter what is shown.
 */
#include "host/plan.h"

#include <gtest/gtest.h>

#include "host/console.h"

namespace host {
namespace {

// Covers the kinds the renderer treats differently: a plain value, one that forces replacement, a
// sensitive one, a set, a map, and a list of objects, which is shown as blocks. The nested
// password checks that hiding reaches inside a block.
ProviderSchema schema() {
  return *parseSchema(Json::parse(R"({
    "resources": {"t_check": {"attributes": {
      "name": {"type": "string"}, "type": {"type": "string", "force_new": true},
      "key": {"type": "string", "sensitive": true}, "period": {"type": "string"},
      "tags": {"type": "set", "elem": {"type": "string"}},
      "headers": {"type": "map", "elem": {"type": "string"}},
      "http": {"type": "list", "elem": {"attributes": {
        "url": {"type": "string"}, "code": {"type": "string"},
        "password": {"type": "string", "sensitive": true}}}}}}}})"));
}

// Builds a change from whole states, with null standing for no object on that side. The action is
// taken as given and not worked out from the states, so a caller has to pass a pair that fits it.
Change change(const std::string& name, Action action, Json prior, Json planned) {
  Change c;
  c.address = {false, "t_check", name};
  c.action = action;
  if (!prior.is_null()) {
    ResourceState r;
    r.address = c.address;
    r.id = prior.value("id", "");
    r.attributes = compact(prior);
    c.prior = r;
  }
  c.planned = compact(planned);
  return c;
}

// One change of each action goes through a single rendering, so the order, the blank lines between
// entries and the silence about the no-op are checked too. The null period of the create is not
// printed.
TEST(PlanTest, RendersEachActionWithOldAndNewValues) {
  const Json unknown = unknownValue();
  std::vector<Change> changes;
  changes.push_back(change("new", Action::kCreate, nullptr,
                           {{"id", unknown},
                            {"name", "web"},
                            {"key", "s3cret"},
                            {"tags", {"a:b"}},
                            {"http", {{{"url", "https://x"}, {"password", "pw"}}}},
                            {"period", nullptr}}));
  const Json before = {{"id", "/c/1"},
                       {"name", "old"},
                       {"type", "http"},
                       {"key", "k1"},
                       {"period", "60s"},
                       {"tags", {"a:b", "c:d"}},
                       {"headers", {{"Host", "x"}}},
                       {"http", {{{"url", "u"}, {"code", "^200$"}}}}};
  // Only five of the eight attributes change. id is still printed, so type and period make up the
  // "2 unchanged attributes hidden" in the expected text.
  Json after = before;
  after["name"] = "new";
  after["key"] = "k2";
  after["tags"] = {"a:b", "e:f"};
  after["headers"] = {{"Host", "y"}, {"Extra", "1"}};
  after["http"][0]["code"] = "^2..$";
  changes.push_back(change("edit", Action::kUpdate, before, after));
  // Only id and type differ from before, which leaves six of eight attributes hidden. The forces
  // entry is what puts "# forces replacement" beside type.
  Json replaced = before;
  replaced["id"] = unknown;
  replaced["type"] = "json";
  changes.push_back(change("swap", Action::kReplace, before, replaced));
  changes.back().forces = {"type"};
  changes.push_back(change("gone", Action::kDelete, {{"id", "/c/9"}, {"name", "bye"}}, nullptr));
  changes.push_back(change("same", Action::kNoop, before, before));

  EXPECT_EQ(renderChanges(changes, schema()), R"(  # t_check.new will be created
  + resource "t_check" "new" {
      + id   = (known after apply)
      + key  = (sensitive value)
      + name = "web"
      + tags = [
          + "a:b",
        ]
      + http {
          + password = (sensitive value)
          + url      = "https://x"
        }
    }

  # t_check.edit will be updated in-place
  ~ resource "t_check" "edit" {
      ~ headers = {
          + "Extra" = "1"
          ~ "Host" = "x" -> "y"
        }
        id      = "/c/1"
      ~ key     = (sensitive value)
      ~ name    = "old" -> "new"
      ~ tags    = [
          - "c:d",
          + "e:f",
            # (1 unchanged element hidden)
        ]
      ~ http {
          ~ code = "^200$" -> "^2..$"
            # (1 unchanged attribute hidden)
        }
        # (2 unchanged attributes hidden)
    }

  # t_check.swap must be replaced
-/+ resource "t_check" "swap" {
      ~ id   = "/c/1" -> (known after apply)
      ~ type = "http" -> "json" # forces replacement
        # (6 unchanged attributes hidden)
    }

  # t_check.gone will be destroyed
  - resource "t_check" "gone" {
      - id   = "/c/9"
      - name = "bye"
    }

)");
  // The create and the replace make 2 to add, the edit is the 1 to change, and the replace and the
  // delete make 2 to destroy. The no-op counts nowhere.
  PlanCounts counts = countChanges(changes);
  EXPECT_EQ(summaryLine(counts), "Plan: 2 to add, 1 to change, 2 to destroy.");
}

// The reason is part of the heading of each change. A held create is counted only as held, so the
// 1 to add and 1 to destroy both come from the tainted replace.
TEST(PlanTest, HeldAndTaintedChangesSayWhy) {
  std::vector<Change> changes;
  changes.push_back(change("held", Action::kCreate, nullptr, {{"id", unknownValue()}}));
  changes.back().held = true;
  changes.push_back(change("bad", Action::kReplace, {{"id", "/c/1"}}, {{"id", unknownValue()}}));
  changes.back().tainted = true;
  const std::string text = renderChanges(changes, schema());
  EXPECT_NE(text.find("# t_check.held will be created once its pending create is resolved"),
            std::string::npos);
  EXPECT_NE(text.find("# t_check.bad is tainted, so must be replaced"), std::string::npos);
  const PlanCounts counts = countChanges(changes);
  EXPECT_EQ(counts.held, 1);
  EXPECT_EQ(summaryLine(counts),
            "Plan: 1 to add, 0 to change, 1 to destroy, 1 held back until resolved.");
}

TEST(PlanTest, ShowHidesSensitiveValues) {
  ResourceState r;
  r.address = {false, "t_check", "web"};
  r.attributes =
      compact({{"id", "/c/1"}, {"key", "s3cret"}, {"http", {{{"password", "pw"}, {"url", "u"}}}}});
  const std::string text = renderState(r, schema());
  // Neither secret may appear anywhere in the text. "pw" is a usable probe because the word
  // "password" does not contain it.
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  EXPECT_EQ(text.find("pw"), std::string::npos) << text;
  EXPECT_NE(text.find("key = (sensitive value)"), std::string::npos) << text;
}

// Creates and destroys are shown from the compact text of the state as it
// stands; any other layout of the same value is parsed. Both show the same.
TEST(PlanTest, WholeObjectsShowTheSameFromTextAsParsed) {
  // The second element lacks a password and a code, so blocks of different shapes are rendered,
  // and its url is the target of the hidden path "http[1].url" used below.
  const Json block = {{{"url", "https://x"}, {"password", "pw"}, {"code", ""}}, {{"url", "u2"}}};
  // Picked to strain a reader of raw text: empty objects and lists, keys that sort just before and
  // after "id", escaped quotes and control characters, text beyond ASCII, unknown and null
  // elements, and values that do not fit the schema.
  const Json cases[] = {
      Json::object(),
      {{"name", "web"}},
      {{"id", ""}, {"name", "web"}},
      {{"id", "/c/1"}, {"name", "web"}},
      {{"http", block}, {"name", unknownValue()}},
      {{"headers", {{"Host", "x"}}}, {"http", block}},
      {{"i", 1}, {"id0", -2}, {"period", nullptr}},
      {{"http", block}, {"key", "s3cret"}, {"tags", {"a:b", unknownValue(), nullptr, 3}}},
      {{"headers", {{"Host", "x"}, {"X-Long-Header", "a\"b\\c\n\u0001"}}}, {"tags", Json::array()}},
      {{"headers", {{"quote\"d", "v"}}}, {"name", "caf\u00e9"}},
      {{"name", "web"}, {"period", 1.5}, {"tags", {{{"k", "v"}}, Json::array({1})}}},
      {{"name", "web"}, {"headers", Json::object()}, {"http", Json::array()}},
  };
  for (const Json& value : cases) {
    for (Action action : {Action::kCreate, Action::kDelete}) {
      const Json prior = action == Action::kDelete ? value : Json();
      const Json planned = action == Action::kCreate ? value : Json();
      Change text = change("c", action, prior, planned);
      Change parsed = text;
      // An indent of 1 gives the same value in another layout, which sends this copy down the
      // parsing path.
      parsed.planned = planned.dump(1);
      if (parsed.prior) parsed.prior->attributes = prior.dump(1);
      // One path reaches into a list element and the other covers a whole attribute, so both ways
      // of hiding are compared. Paths that a case does not contain must do no harm.
      text.hidden = parsed.hidden = {"http[1].url", "headers"};
      EXPECT_EQ(renderChange(text, schema()), renderChange(parsed, schema())) << value.dump();
      EXPECT_EQ(plannedTextWithUnknowns(text), compact(plannedWithUnknowns(parsed)))
          << value.dump();
    }
  }
}

// Below a minute there is one decimal, so 59.94 stays "59.9s". From there on whole units are used:
// 3725 is 3600 + 120 + 5, hence "1h2m5s".
TEST(PlanTest, ElapsedTimes) {
  const std::pair<double, std::string> cases[] = {{0.0, "0.0s"},    {0.2, "0.2s"},
                                                  {12.34, "12.3s"}, {59.94, "59.9s"},
                                                  {65, "1m5s"},     {3725, "1h2m5s"}};
  for (const auto& [seconds, text] : cases)
    EXPECT_EQ(elapsedText(seconds), text) << seconds;
}

}  // namespace
}  // namespace host
