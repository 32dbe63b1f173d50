/*
 * Holds the hand-written half of the reference pages as two tables: a summary and an optional
 * example folder per type, and limit texts keyed by type and attribute path. The notes are
 * compile-time constants, while the limits are put together at run time, because some paths are
 * made by joining a block name to a shared field name. Both reach the renderer read-only, through
 * typeNotes() and limits(). The renderer stops with an error when a row names a type or a path
 * that the schema lacks, so renaming an attribute in the schema means renaming its row here too.
 */
#include "refdocs/notes.h"

#include <utility>

namespace refdocs {
namespace {

// These must equal the type names of the served schema letter for letter, since the renderer
// compares them as plain texts. They serve the types with many rows in buildLimits(); a type with
// one or two rows there, such as `nivora_metric`, spells its name in place.
constexpr std::string_view kCheck = "nivora_check";
constexpr std::string_view kContactGroup = "nivora_contact_group";
constexpr std::string_view kGraph = "nivora_graph";
constexpr std::string_view kRuleSet = "nivora_rule_set";

// Resources and data sources share this one table, as the renderer looks a note up by type name
// alone and takes the first match. The order of the rows has no effect on the pages, which follow
// the schema. A type without a note still gets its page, only without a summary, but a note for an
// unregistered type fails the run. A folder given as the third text is binding: the example found
// for `nivora_check` must come from `web-check`, or rendering stops. An empty third text accepts
// whichever folder the example came from.
constexpr TypeNote kTypeNotes[] = {
    {"nivora_check",
     "A check bundle: one check of one type (exactly one type block: `http`, `json`, `tcp`, "
     "`icmp_ping`, `httptrap`, `statsd`, `quelm`, `cloudwatch`, `tessaly`, `mysql` or "
     "`postgresql`), run by one or more collectors, with the metrics it keeps.",
     "web-check"},
    {"nivora_contact_group",
     "A contact group: who is told of an alert, by which methods, with per-severity reminders "
     "and escalations (`alert_option`).",
     ""},
    {"nivora_graph",
     "A graph of `metric` series (a check's metric, or a `quelm` query) and `metric_cluster` "
     "series, drawn against the `left` and `right` axes.",
     ""},
    {"nivora_metric", "A metric entry, kept only in the host's state; nothing reaches the service.",
     ""},
    {"nivora_metric_cluster",
     "A named group of metric streams: each `query` selects streams and names the operation "
     "applied to them.",
     ""},
    {"nivora_rule_set",
     "The alerting rules on one metric of one check: an ordered `if` list, each a criterion "
     "(`value`) and what to do when it holds (`then`).",
     ""},
    {"nivora_worksheet", "A titled set of graphs with saved smart queries.", ""},
    {"nivora_account",
     "The account of the API token, or the one named by `id`: address, owner, users, invites, "
     "contact groups and usage.",
     ""},
    {"nivora_collector",
     "One collector (broker) by its `id`: name, type, position, tags and the details of each "
     "instance.",
     ""},
};

// Used with kAnyType, so it lands on each attribute whose last path part is `tags`, at the top of
// a type or inside a block. Such a row belongs to no single page, so the check for unmatched rows
// passes over it.
constexpr std::string_view kTag = "each a `category:value` text (it must hold a `:`)";
// The shared texts keep one rule worded alike wherever it applies; changing one changes every row
// that uses it. An attribute whose rule differs, even by a detail, needs a text of its own in
// buildLimits().
constexpr std::string_view kNotEmpty = "not empty";
// Only for a port where 0 has no special meaning to explain: `json.port` has its own text because
// 0 there takes the port of the `url`.
constexpr std::string_view kPort = "0 to 65535";
// For contact groups, whose severities start at 1. The rule set's `if.then.severity` also accepts
// 0 and so does not use this text.
constexpr std::string_view kSeverity = "1 to 5";
// For attributes that hold a single CID. A list of them, such as `if.then.notify`, words its row
// with "each" instead.
constexpr std::string_view kContactGroupCID = "a contact group's CID, `/contact_group/N`";
constexpr std::string_view kUserCID = "a user's CID, `/user/N`";
// The `metric_cluster.color` row repeats these words in full because it adds that the color is
// required, and a string_view constant cannot be joined to a literal.
constexpr std::string_view kColor = "`#RRGGBB` (six hexadecimal digits)";
// Wider than what a rule set accepts: its `metric_type` row lists `numeric` and `text` only.
constexpr std::string_view kMetricTypes = "`quelm`, `composite`, `histogram`, `numeric` or `text`";
// Rows that ask for less or more than this have their own text: `tessaly.http_addr` also rules out
// a path, user information, a query and a fragment.
constexpr std::string_view kSchemeURL = "an `http` or `https` URL with a scheme and a host";

// The fields that the http and json blocks share.
constexpr std::pair<std::string_view, std::string_view> kWebFields[] = {
    {"auth_method", "`Basic`, `Digest` or `Auto`"},
    {"ca_chain", kNotEmpty},
    {"certificate_file", kNotEmpty},
    {"ciphers", kNotEmpty},
    {"headers", "names and values not empty"},
    {"key_file", kNotEmpty},
    {"method", "holds a non-blank character"},
    {"payload", "holds a non-blank character"},
    {"read_limit", "0 or more"},
    {"url", kSchemeURL},
    {"version", "`0.9`, `1.0`, `1.1` or `2.0`"},
};

// The fields that the mysql and postgresql blocks share.
constexpr std::pair<std::string_view, std::string_view> kDatabaseFields[] = {
    {"dsn", kNotEmpty},
    {"query", "not empty; stored without surrounding white space"},
};

// Builds the whole limits table. Type and text are string_views, so they must point at literals or
// at the constants above, which live as long as the program; a view of a temporary string would
// dangle once this function returns. The path is an owned std::string, which lets the loops at the
// end store joined names. The texts are Markdown, with values in backticks, and may hold a `|`,
// which the renderer escapes for its table cells.
std::vector<Limit> buildLimits() {
  // A path is written from the top of the type, with a dot for each block entered, so
  // `if.value.over.last` is the attribute `last` in three nested blocks. A block is an attribute
  // of its parent too and can have a row itself: `cloudwatch` carries the rule on the check's
  // `period`, shown in the parent's table. Rows are grouped by type for the reader only; order
  // matters just when several rows match one attribute, whose texts are then joined in table
  // order. Two rows with the same type and path would therefore both be printed.
  std::vector<Limit> out = {
      {kAnyType, "tags", kTag},

      {kProviderType, "api_url",
       "from the environment variable NIVORA_API_URL when not given; a text without `/` is a "
       "host name (`https://HOST/v2`)"},
      {kProviderType, "auto_tag", "accepted; changes nothing that reaches the service"},
      {kProviderType, "key",
       "from the environment variable NIVORA_API_TOKEN when not given; needed by plan, apply "
       "and the other commands that reach the service, not by `validate`"},
      {kProviderType, "requests_per_second",
       "from the environment variable NIVORA_REQUESTS_PER_SECOND when not given; 0 (no limit) "
       "up to 1e9"},

      {kCheck, "collector.id", "a collector's CID, `/broker/N`"},
      {kCheck, "metric.name", "holds a non-blank character"},
      {kCheck, "metric.type", kMetricTypes},
      {kCheck, "metric_limit",
       "-1 (all metrics) or more; 0 is not sent, so the check keeps -1 (with a warning)"},
      {kCheck, "period",
       "a duration (`90s`, `5m`, `1m30s`) from 30s to 5m; stored in whole seconds (`60s`)"},
      {kCheck, "timeout",
       "a duration from 0s to 5m, and at most the `period`; stored in seconds (`10s`, `2.5s`)"},
      {kCheck, "target",
       "not empty; a `tcp` check keeps its `host` and a `quelm` check `q._quelm` whatever is "
       "given; a `statsd` target must be its `source_ip`"},
      {kCheck, "type",
       "set from the type block when not given; a text that is no known check type draws a "
       "warning"},
      {kCheck, "cloudwatch", "the check's `period` is 60s or 300s"},
      {kCheck, "cloudwatch.api_key",
       "from the environment variable AWS_ACCESS_KEY_ID when not given"},
      {kCheck, "cloudwatch.api_secret",
       "from the environment variable AWS_SECRET_ACCESS_KEY when not given"},
      {kCheck, "cloudwatch.dimmensions", "names and values without white space"},
      {kCheck, "cloudwatch.metric", "each without white space and without `,`"},
      {kCheck, "cloudwatch.namespace", kNotEmpty},
      {kCheck, "cloudwatch.url", kSchemeURL},
      {kCheck, "cloudwatch.version", "a date, `YYYY-MM-DD`"},
      {kCheck, "http.code", "a regular expression, not empty"},
      {kCheck, "httptrap.secret", "letters, digits and `_`"},
      {kCheck, "icmp_ping.availability",
       "0 to 100; the service keeps whole percent (a fraction draws a warning)"},
      {kCheck, "icmp_ping.count", "0 to 20"},
      {kCheck, "icmp_ping.interval",
       "a duration from 100µs to 5m; the service keeps whole milliseconds (a fraction draws a "
       "warning)"},
      {kCheck, "json.port", "0 to 65535; 0 (or none) takes the port of the `url`"},
      {kCheck, "quelm.query", kNotEmpty},
      {kCheck, "statsd.source_ip", "not empty; the check's target"},
      {kCheck, "tcp.host", "not empty; the check's target"},
      {kCheck, "tcp.port", kPort},
      {kCheck, "tcp.banner_regexp", kNotEmpty},
      {kCheck, "tcp.ca_chain", kNotEmpty},
      {kCheck, "tcp.certificate_file", kNotEmpty},
      {kCheck, "tcp.ciphers", kNotEmpty},
      {kCheck, "tcp.key_file", kNotEmpty},
      {kCheck, "tessaly", "one of `service`, `node` or `state` must be set"},
      {kCheck, "tessaly.acl_token", "letters, digits and `-`"},
      {kCheck, "tessaly.dc", "letters and digits"},
      {kCheck, "tessaly.headers",
       "names and values not empty; the ACL token is set with `acl_token`, not as a header"},
      {kCheck, "tessaly.http_addr",
       "an `http` or `https` URL with a scheme and a host, and no path, user information, query "
       "or fragment"},
      {kCheck, "tessaly.node", "letters, digits, `_` and `-`"},
      {kCheck, "tessaly.service", "letters, digits, `_` and `-`"},
      {kCheck, "tessaly.state", "`any`, `passing`, `warning` or `critical`"},
      {kCheck, "tessaly.check_blacklist", "each of letters, digits, `_` and `-`"},
      {kCheck, "tessaly.node_blacklist", "each of letters, digits, `_` and `-`"},
      {kCheck, "tessaly.service_blacklist", "each of letters, digits, `_` and `-`"},
      {kCheck, "tessaly.ca_chain", kNotEmpty},
      {kCheck, "tessaly.certificate_file", kNotEmpty},
      {kCheck, "tessaly.ciphers", kNotEmpty},
      {kCheck, "tessaly.key_file", kNotEmpty},

      {kContactGroup, "aggregation_window", "a duration from 0s to 4294967295s"},
      {kContactGroup, "alert_option",
       "one element per severity (two of one severity draw a warning: one would override the "
       "other)"},
      {kContactGroup, "alert_option.severity", kSeverity},
      {kContactGroup, "alert_option.reminder",
       "a duration from 0s to 4294967295s; 0s or at least the `aggregation_window`"},
      {kContactGroup, "alert_option.escalate_after",
       "a duration from 300s to 4294967295s; given together with `escalate_to`"},
      {kContactGroup, "alert_option.escalate_to", kContactGroupCID},
      {kContactGroup, "email.user", kUserCID},
      {kContactGroup, "irc.user", kUserCID},
      {kContactGroup, "sms.user", kUserCID},
      {kContactGroup, "xmpp.user", kUserCID},
      {kContactGroup, "http.address", "an `http` or `https` URL with a host"},
      {kContactGroup, "http.format", "`json` or `params`"},
      {kContactGroup, "http.method", "`GET` or `POST`"},
      {kContactGroup, "pager_duty.service_key", "32 letters and digits"},
      {kContactGroup, "pager_duty.webhook_url", kSchemeURL},
      {kContactGroup, "pager_duty.contact_group_fallback", kContactGroupCID},
      {kContactGroup, "slack.channel", "`#` and a name without white space"},
      {kContactGroup, "slack.username", "without white space"},
      {kContactGroup, "slack.contact_group_fallback", kContactGroupCID},
      {kContactGroup, "victorops.contact_group_fallback", kContactGroupCID},
      {kContactGroup, "victorops.critical", kSeverity},
      {kContactGroup, "victorops.info", kSeverity},
      {kContactGroup, "victorops.warning", kSeverity},

      {kGraph, "name", kNotEmpty},
      {kGraph, "graph_style", "`area` or `line`"},
      {kGraph, "line_style", "`stepped` or `interpolated`"},
      {kGraph, "left",
       "keys `logarithmic` (a whole number), `max` and `min` (numbers), given as texts"},
      {kGraph, "right",
       "keys `logarithmic` (a whole number), `max` and `min` (numbers), given as texts"},
      {kGraph, "metric.alpha", "0 to 1; only with `graph_style = \"area\"`"},
      {kGraph, "metric.axis", "`left` or `right`"},
      {kGraph, "metric.check",
       "a check's CID, `/check/N` with N from 1 to 4294967295; given together with "
       "`metric_name`"},
      {kGraph, "metric.color", kColor},
      {kGraph, "metric.formula", kNotEmpty},
      {kGraph, "metric.legend_formula", kNotEmpty},
      {kGraph, "metric.function",
       "`counter`, `derive` or `gauge`; not with `metric_type = \"text\"`"},
      {kGraph, "metric.metric_name", "without white space; given together with `check`"},
      {kGraph, "metric.metric_type", kMetricTypes},
      {kGraph, "metric.name", kNotEmpty},
      {kGraph, "metric.quelm", kNotEmpty},
      {kGraph, "metric.stack", "a whole number from 0 to 4294967295, given as a text"},
      {kGraph, "metric_cluster.aggregate",
       "`none`, `min`, `max`, `sum`, `mean` or `geometric_mean`"},
      {kGraph, "metric_cluster.axis", "`left` or `right`"},
      {kGraph, "metric_cluster.color",
       "`#RRGGBB` (six hexadecimal digits); required, since `aggregate` always has a value"},
      {kGraph, "metric_cluster.name", kNotEmpty},
      {kGraph, "metric_cluster.query", "a metric cluster's CID, `/metric_cluster/N`"},

      {"nivora_metric", "name", "holds a non-blank character"},
      {"nivora_metric", "type", kMetricTypes},

      {"nivora_metric_cluster", "query.definition", kNotEmpty},
      {"nivora_metric_cluster", "query.type",
       "`average`, `count`, `counter`, `counter2`, `counter2_stddev`, `counter_stddev`, "
       "`derive`, `derive2`, `derive2_stddev`, `derive_stddev`, `histogram`, `stddev` or "
       "`text`"},

      {kRuleSet, "check", "a check's CID, `/check/N`"},
      {kRuleSet, "metric_name", "without white space"},
      {kRuleSet, "metric_type", "`numeric` or `text`"},
      {kRuleSet, "link", "empty, or an `http` or `https` URL with a scheme and a host"},
      {kRuleSet, "parent", "`N_NAME`: digits, `_`, then letters, digits and `_`"},
      {kRuleSet, "if",
       "rules of one severity should notify the same contact groups: the service keeps one list "
       "per severity (different lists draw a warning)"},
      {kRuleSet, "if.then.after",
       "a duration from 0s; the service waits in whole minutes (a rest draws a warning)"},
      {kRuleSet, "if.then.notify", "each a contact group's CID, `/contact_group/N`"},
      {kRuleSet, "if.then.severity", "0 to 5"},
      {kRuleSet, "if.value.absent", "a duration of at least 70s"},
      {kRuleSet, "if.value.contains", kNotEmpty},
      {kRuleSet, "if.value.match", kNotEmpty},
      {kRuleSet, "if.value.not_contain", kNotEmpty},
      {kRuleSet, "if.value.not_match", kNotEmpty},
      {kRuleSet, "if.value.min_value", kNotEmpty},
      {kRuleSet, "if.value.max_value", kNotEmpty},
      {kRuleSet, "if.value.over.last", "a duration from 0s to 4294967295s"},
      {kRuleSet, "if.value.over.using",
       "`average`, `stddev`, `derive`, `derive_stddev`, `counter`, `counter_stddev`, "
       "`derive_2`, `derive_2_stddev`, `counter_2` or `counter_2_stddev`"},

      {"nivora_account", "id", "an account's CID, `/account/N`"},
      {"nivora_collector", "id", "a collector's CID, `/broker/N`; required in practice"},
  };
  // Adds one row per block and shared field, from `http.auth_method` to `json.version`: 2 blocks
  // with 11 fields give 22 rows. A field may stay in kWebFields only while both blocks declare it.
  // If `json` lost `ciphers`, the row `json.ciphers` would match nothing and rendering would fail.
  // Fields of just one block, such as `http.code` and `json.port`, are therefore written out in
  // the table above.
  for (std::string_view block : {"http", "json"}) {
    // The pairs hold views of literals, so copying the text view into the row is enough; only the
    // joined path needs storage of its own.
    for (const auto& [field, text] : kWebFields)
      out.push_back({kCheck, std::string(block) + "." + std::string(field), text});
  }
  // The same expansion for the database checks: 2 blocks with 2 fields give the 4 rows
  // `mysql.dsn`, `mysql.query`, `postgresql.dsn` and `postgresql.query`.
  for (std::string_view block : {"mysql", "postgresql"}) {
    for (const auto& [field, text] : kDatabaseFields)
      out.push_back({kCheck, std::string(block) + "." + std::string(field), text});
  }
  return out;
}

}  // namespace

// The span points straight at the constant array, so callers may keep it, and the views inside it,
// for the whole run.
std::span<const TypeNote> typeNotes() {
  return kTypeNotes;
}

// The renderer goes through this table again for each attribute it prints, so the rows are built
// on the first call and shared from then on. The returned reference stays valid until the
// program's static objects are destroyed.
const std::vector<Limit>& limits() {
  // A function-local static is initialized once, even with several threads calling, and does not
  // depend on the initialization order of other source files.
  static const std::vector<Limit> built = buildLimits();
  return built;
}

}  // namespace refdocs
