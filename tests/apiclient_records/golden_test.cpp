// The exact bytes of every record. The expected texts are written by hand
// from the records' tables (member order, keys, omission, null), not taken
// from the encoder.
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apiclient/account.h"
#include "apiclient/broker.h"
#include "apiclient/check_bundle.h"
#include "apiclient/check_bundle_metrics.h"
#include "apiclient/contact_group.h"
#include "apiclient/graph.h"
#include "apiclient/metric_cluster.h"
#include "apiclient/record_codec.h"
#include "apiclient/rule_set.h"
#include "apiclient/user.h"
#include "apiclient/worksheet.h"
#include "tests/support/golden.h"

namespace apiclient {
namespace {

// Sets only the two members the caller passes, so Result, Status, Tags and Units keep their
// defaults. An encoded metric built this way has no result, status or units key but still carries
// "tags":null, which the second metric of the full check bundle relies on.
CheckBundleMetric metric(std::string name, std::string type) {
  CheckBundleMetric m;
  m.Name = std::move(name);
  m.Type = std::move(type);
  return m;
}

// Paired with kFullCheckBundle: a value changed here must be changed in that text too. The
// assignment order here has no effect on the bytes; for instance LastModifedBy and LastModified
// come out after display_name because the record's own member order decides.
CheckBundle fullCheckBundle() {
  CheckBundle b;
  b.Brokers = {"/broker/1", "/broker/2"};
  b.Checks = {"/check/10"};
  b.CheckUUIDs = {"abc-uuid"};
  b.CID = "/check_bundle/5";
  b.Config = {
      {"url", "https://example.com/a?b=1&c=<2>"}, {"header_Host", "example.com"}, {"port", "443"}};
  b.Created = 1500000000;
  b.DisplayName = "web check";
  b.LastModifedBy = "/user/3";
  b.LastModified = 1500000100;
  // One filter has three parts and the other two. Each is written as an array of exactly the parts
  // given, so the short one is ["deny","x"] with no padding or null in third place.
  b.MetricFilters = {{"allow", "^.+$", "all"}, {"deny", "x"}};
  // A negative value shows that this member is signed, unlike Period, which refuses -1 when
  // decoded.
  b.MetricLimit = -1;
  CheckBundleMetric duration = metric("duration", "numeric");
  duration.Result = "1.5";
  duration.Status = "active";
  duration.Tags = std::vector<std::string>{"a:b"};
  duration.Units = "ms";
  // One metric with its optional members filled sits beside one with only name and type, so a
  // single list shows both forms: "tags":["a:b"] with result, status and units, then "tags":null
  // with those three keys left out.
  b.Metrics = {duration, metric("code", "text")};
  b.Notes = "n";
  b.Period = 60;
  b.ReverseConnectURLs = {"mtev_reverse://1.2.3.4:43191/check/abc"};
  b.Status = "active";
  b.Tags = {"env:prod", "team:web"};
  b.Target = "example.com";
  // 0.1f is not exactly 0.1. Widened to double before printing it would read 0.10000000149011612,
  // so the expected 0.1 holds only if the number is formatted as a float.
  b.Timeout = 0.1f;
  b.Type = "http";
  return b;
}

const char kFullCheckBundle[] =
    R"({"brokers":["/broker/1","/broker/2"],"_checks":["/check/10"],"_check_uuids":["abc-uuid"],)"
    R"("_cid":"/check_bundle/5","config":{"header_Host":"example.com","port":"443",)"
    R"("url":"https://example.com/a?b=1\u0026c=\u003c2\u003e"},"_created":1500000000,)"
    R"("display_name":"web check","_last_modifed_by":"/user/3","_last_modified":1500000100,)"
    R"("metric_filters":[["allow","^.+$","all"],["deny","x"]],"metric_limit":-1,)"
    R"("metrics":[{"name":"duration","result":"1.5","status":"active","tags":["a:b"],)"
    R"("type":"numeric","units":"ms"},{"name":"code","tags":null,"type":"text"}],"notes":"n",)"
    R"("period":60,"_reverse_connection_urls":["mtev_reverse://1.2.3.4:43191/check/abc"],)"
    R"("status":"active","tags":["env:prod","team:web"],"target":"example.com","timeout":0.1,)"
    R"("type":"http"})";

CheckBundleMetrics fullCheckBundleMetrics() {
  CheckBundleMetrics m;
  m.CID = "/check_bundle_metrics/5";
  CheckBundleMetric available = metric("bytes", "numeric");
  available.Status = "available";
  // An empty list that is present, as opposed to an unset one: it is written as "tags":[], where
  // the unset Tags of the "code" metric above gives "tags":null.
  available.Tags = std::vector<std::string>{};
  m.Metrics = {available};
  return m;
}

const char kFullCheckBundleMetrics[] =
    R"({"_cid":"/check_bundle_metrics/5","metrics":[{"name":"bytes","status":"available",)"
    R"("tags":[],"type":"numeric"}]})";

ContactGroup fullContactGroup() {
  ContactGroup g;
  g.AggregationWindow = 300;
  g.AlertFormats.LongMessage = "lm <b>";
  g.AlertFormats.LongSubject = "ls";
  g.AlertFormats.LongSummary = "lsum";
  g.AlertFormats.ShortMessage = "sm";
  g.AlertFormats.ShortSummary = "ss";
  g.CID = "/contact_group/7";
  ContactGroupContactsExternal external;
  external.Info = R"({"url":"https://h"})";
  external.Method = "http";
  g.Contacts.External = {external};
  ContactGroupContactsUser user;
  // The same member name maps to a different key in the two contact kinds: a user's Info is
  // written as "_contact_info", an external contact's as "contact_info".
  user.Info = "x@y";
  user.Method = "email";
  user.UserCID = "/user/4";
  g.Contacts.Users = {user};
  ContactGroupEscalation escalation;
  escalation.After = 900;
  escalation.ContactGroupCID = "/contact_group/8";
  // Position carries meaning in this list. Unset slots are written as null instead of being
  // skipped, so the one escalation stays second: [null,{...},null,null,null].
  g.Escalations = {std::nullopt, escalation, std::nullopt, std::nullopt, std::nullopt};
  g.LastModified = 1600000000;
  g.LastModifiedBy = "/user/1";
  g.Name = "ops";
  // Zeros inside the list are written out, so 600 keeps its second place. Omission applies to
  // whole members, not to list elements.
  g.Reminders = {0, 600, 0, 0, 0};
  g.Tags = {"team:ops"};
  g.AlwaysSendClear = true;
  g.GroupType = "normal";
  return g;
}

const char kFullContactGroup[] =
    R"({"aggregation_window":300,"alert_formats":{"long_message":"lm \u003cb\u003e",)"
    R"("long_subject":"ls","long_summary":"lsum","short_message":"sm","short_summary":"ss"},)"
    R"("_cid":"/contact_group/7","contacts":{"external":[{"contact_info":"{\"url\":\"https://h\"}",)"
    R"("method":"http"}],"users":[{"_contact_info":"x@y","method":"email","user":"/user/4"}]},)"
    R"("escalations":[null,{"after":900,"contact_group":"/contact_group/8"},null,null,null],)"
    R"("_last_modified":1600000000,"_last_modified_by":"/user/1","name":"ops",)"
    R"("reminders":[0,600,0,0,0],"tags":["team:ops"],"always_send_clear":true,)"
    R"("group_type":"normal"})";

// Gives each option a different number as its text, so two keys swapped in the encoder show up as
// two swapped numbers in kFullGraph. Empty options are left out of the output, which is why each
// listed one needs a value.
OverlayDataOptions fullDataOptions() {
  OverlayDataOptions o;
  // The order of these pointers is the numbering, so it has to match the key order in kFullGraph:
  // Alerts is "1", GraphUUID is "7" under the key graph_id, and XShift, the last of 28, is "28".
  // Inserting an option in the middle shifts the expected numbers after it.
  std::string* members[] = {&o.Alerts,      &o.ArrayOutput,   &o.BasePeriod,   &o.Delay,
                            &o.Extension,   &o.GraphTitle,    &o.GraphUUID,    &o.InPercent,
                            &o.Inverse,     &o.Method,        &o.Model,        &o.ModelEnd,
                            &o.ModelPeriod, &o.ModelRelative, &o.Out,          &o.Prequel,
                            &o.Presets,     &o.Quantiles,     &o.SeasonLength, &o.Sensitivity,
                            &o.SingleValue, &o.TargetPeriod,  &o.TimeOffset,   &o.TimeShift,
                            &o.Transform,   &o.Version,       &o.Window,       &o.XShift};
  int n = 0;
  // The increment comes before the conversion, so numbering starts at 1 and not 0. The pointers
  // refer to members of the local o and are used only while it is alive.
  for (std::string* m : members)
    *m = std::to_string(++n);
  return o;
}

// Builds one graph that reaches the nested records too: access key, composite, two datapoints,
// guide, metric cluster and overlay set. Several values sit on an edge, such as a set zero, a set
// empty text or a number sent as text, and must be kept when this is edited.
Graph fullGraph() {
  Graph g;
  GraphAccessKey key;
  key.Active = true;
  key.Height = 200;
  key.Key = "k1";
  key.Legend = true;
  key.LockDate = true;
  key.LockMode = "inc";
  key.LockRangeEnd = 20;
  key.LockRangeStart = 10;
  key.LockShowTimes = true;
  key.LockZoom = "1d";
  key.Nickname = "nick";
  key.Title = true;
  key.Width = 400;
  key.XLabels = true;
  key.YLabels = true;
  g.AccessKeys = {key};
  g.CID = "/graph/abc-123";
  GraphComposite composite;
  composite.Axis = "l";
  composite.Color = "#0000ff";
  composite.DataFormula = "=A+B";
  composite.LegendFormula = "=ceil(VAL)";
  composite.Name = "sum";
  composite.Stack = 1;
  g.Composites = {composite};
  GraphDatapoint full;
  full.Alpha = "0.3";
  full.Axis = "r";
  full.QUELM = "find('x')";
  full.CheckID = 1234;
  full.Color = "#ff0000";
  full.DataFormula = "=VAL*8";
  // Derive accepts either a text or a boolean. This datapoint uses the text and the next one uses
  // false, and each is written in its own JSON type: "derive":"counter" and "derive":false.
  full.Derive = "counter";
  full.Hidden = true;
  full.LegendFormula = "=round(VAL,2)";
  full.MetricName = "bytes";
  full.MetricType = "numeric";
  full.Name = "Bytes";
  full.Search = "tag:x";
  // A stack of zero that has been set must be written as "stack":0. An unset one, as in the plain
  // datapoint, is written as null, so zero cannot stand for absent.
  full.Stack = 0;
  // Leaves most members unset to show two kinds of absence in one object: axis, color and alpha
  // disappear, while data_formula, legend_formula, search and stack stay as null. A false Derive
  // is still written because it was set.
  GraphDatapoint plain;
  plain.Derive = false;
  plain.Name = "d2";
  g.Datapoints = {full, plain};
  g.Description = "desc";
  GraphGuide guide;
  guide.Color = "#00ff00";
  guide.Hidden = true;
  guide.Name = "g";
  g.Guides = {guide};
  g.LineStyle = "stepped";
  // The axis settings and bounds are numbers in the record but quoted text in the JSON, so 10 is
  // written as "10". Decoding expects the quotes as well and refuses a bare number.
  g.LogLeftY = 10;
  // Set to zero, so it is written as "0". Left unset, the key would be missing, as it is in the
  // empty graph.
  g.LogRightY = 0;
  g.MaxLeftY = 100.5;
  // Small enough to need an exponent, which is written with two digits: "1e-07", not "1e-7".
  g.MaxRightY = 1e-7;
  GraphMetricCluster cluster;
  cluster.AggregateFunc = "sum";
  cluster.Axis = "l";
  cluster.Color = "#aaa";
  cluster.MetricCluster = "/metric_cluster/9";
  cluster.Name = "mc";
  g.MetricClusters = {cluster};
  // A whole number held as a floating-point bound is written without a decimal part, "-5".
  g.MinLeftY = -5;
  g.MinRightY = 0;
  // Present but empty, so the key is written as "notes":"". Without this assignment the key would
  // be absent from the output.
  g.Notes = "";
  GraphOverlay overlay;
  overlay.DataOpts = fullDataOptions();
  overlay.ID = "ov1";
  overlay.Title = "Overlay";
  overlay.UISpecs.Decouple = true;
  overlay.UISpecs.ID = "ui";
  overlay.UISpecs.Label = "lbl";
  overlay.UISpecs.Type = "type";
  overlay.UISpecs.Z = "1";
  GraphOverlaySet set;
  // Both levels of map become JSON objects keyed by the map key, so the overlay is found under
  // "os1", then "overlays", then "ov1". The overlay's own ID is written separately and matches the
  // key only because both are given the same text here.
  set.Overlays = std::map<std::string, GraphOverlay>{{"ov1", overlay}};
  set.Title = "set";
  g.OverlaySets = std::map<std::string, GraphOverlaySet>{{"os1", set}};
  g.Style = "area";
  g.Tags = {"a:b"};
  g.Title = "Traffic";
  return g;
}

// Some pieces use the R"j( delimiter because their formulas contain a closing bracket followed by
// a quote, as in =ceil(VAL)". Under the plain delimiter that pair would end the literal early.
// Pieces with different delimiters still join into one string.
const char kFullGraph[] =
    R"({"access_keys":[{"active":true,"height":200,"key":"k1","legend":true,"lock_date":true,)"
    R"("lock_mode":"inc","lock_range_end":20,"lock_range_start":10,"lock_show_times":true,)"
    R"("lock_zoom":"1d","nickname":"nick","title":true,"width":400,"x_labels":true,)"
    R"("y_labels":true}],"_cid":"/graph/abc-123","composites":[{"axis":"l","color":"#0000ff",)"
    R"j("data_formula":"=A+B","hidden":false,"legend_formula":"=ceil(VAL)","name":"sum",)j"
    R"j("stack":1}],"datapoints":[{"alpha":"0.3","axis":"r","quelm":"find('x')",)j"
    R"("check_id":1234,"color":"#ff0000","data_formula":"=VAL*8","derive":"counter",)"
    R"j("hidden":true,"legend_formula":"=round(VAL,2)","metric_name":"bytes",)j"
    R"("metric_type":"numeric","name":"Bytes","search":"tag:x","stack":0},)"
    R"({"data_formula":null,"derive":false,"hidden":false,"legend_formula":null,"name":"d2",)"
    R"("search":null,"stack":null}],"description":"desc","guides":[{"color":"#00ff00",)"
    R"("data_formula":null,"hidden":true,"legend_formula":null,"name":"g"}],)"
    R"("line_style":"stepped","logarithmic_left_y":"10","logarithmic_right_y":"0",)"
    R"("max_left_y":"100.5","max_right_y":"1e-07","metric_clusters":[)"
    R"({"aggregate_function":"sum","axis":"l","color":"#aaa","data_formula":null,)"
    R"("hidden":false,"legend_formula":null,"metric_cluster":"/metric_cluster/9","name":"mc",)"
    R"("stack":null}],"min_left_y":"-5","min_right_y":"0","notes":"",)"
    R"("overlay_sets":{"os1":{"overlays":{"ov1":{"data_opts":{"alerts":"1","array_output":"2",)"
    R"("base_period":"3","delay":"4","extension":"5","graph_title":"6","graph_id":"7",)"
    R"("in_percent":"8","inverse":"9","method":"10","model":"11","model_end":"12",)"
    R"("model_period":"13","model_relative":"14","out":"15","prequel":"16","presets":"17",)"
    R"("quantiles":"18","season_length":"19","sensitivity":"20","single_value":"21",)"
    R"("target_period":"22","time_offset":"23","time_shift":"24","transform":"25",)"
    R"("version":"26","window":"27","x_shift":"28"},"id":"ov1","title":"Overlay",)"
    R"("ui_specs":{"decouple":true,"id":"ui","label":"lbl","type":"type","z":"1"}}},)"
    R"("title":"set"}},"style":"area","tags":["a:b"],"title":"Traffic"})";

MetricCluster fullMetricCluster() {
  MetricCluster c;
  c.CID = "/metric_cluster/9";
  c.Description = "d";
  c.MatchingMetrics = {"m1", "m2"};
  // The uuid-b entry is given first, yet uuid-a is expected first, so the output order comes from
  // the keys. The order inside each list is kept as given: ["y","z"].
  c.MatchingUUIDMetrics = {{"uuid-b", {"x"}}, {"uuid-a", {"y", "z"}}};
  c.Name = "cl";
  MetricQuery q;
  q.Query = "*foo*";
  q.Type = "average";
  c.Queries = {q};
  c.Tags = {"t:1"};
  return c;
}

const char kFullMetricCluster[] =
    R"({"_cid":"/metric_cluster/9","description":"d","_matching_metrics":["m1","m2"],)"
    R"("_matching_uuid_metrics":{"uuid-a":["y","z"],"uuid-b":["x"]},"name":"cl",)"
    R"("queries":[{"query":"*foo*","type":"average"}],"tags":["t:1"]})";

RuleSet fullRuleSet() {
  RuleSet r;
  r.CID = "/rule_set/1_x";
  r.Host = "h";
  r.CheckCID = "/check/1";
  // The keys are small integers and must become decimal text, "1", "2" and "5", although uint8_t
  // is usually a character type. They are given as 2, 1, 5 and written in ascending order. Key 5
  // has no groups and is still written, with [].
  r.ContactGroups = std::map<uint8_t, std::vector<std::string>>{
      {2, {"/contact_group/2"}}, {1, {"/contact_group/1", "/contact_group/3"}}, {5, {}}};
  r.Derive = "counter";
  r.Filter = "f";
  r.Link = "https://l";
  r.MetricName = "m";
  r.MetricPattern = "p";
  r.MetricTags = {"a:b"};
  r.MetricType = "numeric";
  r.Name = "rs";
  r.Notes = "n";
  r.Parent = "/rule_set/0";
  RuleSetRule max;
  max.Criteria = "max value";
  max.Severity = 1;
  // Value can hold different JSON types and keeps the one it was given: this text stays quoted as
  // "100", while the 70.5 of the next rule is written as a bare number.
  max.Value = "100";
  max.Wait = 5;
  max.WindowingDuration = 300;
  max.WindowingFunction = "average";
  // Wait and the two windowing members are left alone here. The unset wait is still written, as 0,
  // while windowing_duration and windowing_function are dropped.
  RuleSetRule absence;
  absence.Criteria = "on absence";
  absence.Severity = 2;
  absence.Value = 70.5;
  r.Rules = {max, absence};
  r.Tags = {"x:y"};
  return r;
}

const char kFullRuleSet[] =
    R"({"_cid":"/rule_set/1_x","_host":"h","check":"/check/1","contact_groups":{)"
    R"("1":["/contact_group/1","/contact_group/3"],"2":["/contact_group/2"],"5":[]},)"
    R"("derive":"counter","filter":"f","link":"https://l","metric_name":"m",)"
    R"("metric_pattern":"p","metric_tags":["a:b"],"metric_type":"numeric","name":"rs",)"
    R"("notes":"n","parent":"/rule_set/0","rules":[{"criteria":"max value","severity":1,)"
    R"("value":"100","wait":5,"windowing_duration":300,"windowing_function":"average"},)"
    R"({"criteria":"on absence","severity":2,"value":70.5,"wait":0}],"tags":["x:y"]})";

// Paired with kFullWorksheet. The smart query is needed for its key to be seen at all, since an
// empty worksheet leaves out smart_queries but writes graphs as null.
Worksheet fullWorksheet() {
  Worksheet w;
  w.CID = "/worksheet/u";
  w.Description = "d";
  w.Favorite = true;
  WorksheetGraph graph;
  graph.GraphCID = "/graph/1";
  w.Graphs = {graph};
  w.Notes = "n";
  WorksheetSmartQuery q;
  q.Name = "sq";
  q.Order = {"/graph/2"};
  q.Query = "q";
  w.SmartQueries = {q};
  w.Tags = {"w:1"};
  w.Title = "W";
  return w;
}

const char kFullWorksheet[] =
    R"({"_cid":"/worksheet/u","description":"d","favorite":true,"graphs":[{"graph":"/graph/1"}],)"
    R"("notes":"n","smart_queries":[{"name":"sq","order":["/graph/2"],"query":"q"}],)"
    R"("tags":["w:1"],"title":"W"})";

// An empty account encodes to {}, so a key can be checked only if its member is filled here.
// Several keys differ from the member names, for example Country is country_code, OwnerCID is
// _owner and Usage is _usage.
Account fullAccount() {
  Account a;
  a.Address1 = "1 Main St";
  a.Address2 = "Suite 2";
  a.CCEmail = "cc@x";
  a.CID = "/account/1";
  a.City = "Town";
  a.ContactGroups = {"/contact_group/1"};
  a.Country = "US";
  a.Description = "d";
  AccountInvite invite;
  invite.Email = "i@x";
  invite.Role = "Admin";
  a.Invites = {invite};
  a.Name = "acct";
  a.OwnerCID = "/user/1";
  a.StateProv = "CA";
  a.Timezone = "UTC";
  a.UIBaseURL = "https://a.example/";
  AccountLimit limit;
  limit.Limit = 50;
  limit.Type = "Host";
  limit.Used = 7;
  a.Usage = {limit};
  AccountUser user;
  user.Role = "Admin";
  user.UserCID = "/user/1";
  a.Users = {user};
  return a;
}

const char kFullAccount[] =
    R"({"address1":"1 Main St","address2":"Suite 2","cc_email":"cc@x","_cid":"/account/1",)"
    R"("city":"Town","_contact_groups":["/contact_group/1"],"country_code":"US",)"
    R"("description":"d","invites":[{"email":"i@x","role":"Admin"}],"name":"acct",)"
    R"("_owner":"/user/1","state_prov":"CA","timezone":"UTC","_ui_base_url":"https://a.example/",)"
    R"("_usage":[{"_limit":50,"_type":"Host","_used":7}],"users":[{"role":"Admin",)"
    R"("user":"/user/1"}]})";

Broker fullBroker() {
  Broker b;
  b.CID = "/broker/1";
  BrokerDetail d;
  d.ClusterIP = "10.0.0.1";
  d.CN = "b1";
  d.ExternalHost = "ext";
  // The two ports differ when unset: external_port falls back to 0, while port becomes null. Here
  // both hold the same number, so the keys tell them apart.
  d.ExternalPort = 43191;
  d.IP = "10.0.0.2";
  d.MinVer = 1;
  d.Modules = {"http", "ping_icmp"};
  d.Port = 43191;
  // Skew, like the latitude and longitude below, is text in the record and stays quoted, so "0.01"
  // passes through with no number formatting.
  d.Skew = "0.01";
  d.Status = "active";
  d.Version = 1700000000;
  b.Details = {d};
  b.Latitude = "1.5";
  b.Longitude = "-2.5";
  b.Name = "Broker One";
  b.Tags = {"region:x"};
  b.Type = "enterprise";
  return b;
}

const char kFullBroker[] =
    R"({"_cid":"/broker/1","_details":[{"cluster_ip":"10.0.0.1","cn":"b1",)"
    R"("external_host":"ext","external_port":43191,"ipaddress":"10.0.0.2",)"
    R"("minimum_version_required":1,"modules":["http","ping_icmp"],"port":43191,)"
    R"("skew":"0.01","status":"active","version":1700000000}],"_latitude":"1.5",)"
    R"("_longitude":"-2.5","_name":"Broker One","_tags":["region:x"],"_type":"enterprise"})";

User fullUser() {
  User u;
  u.CID = "/user/1";
  // Contact details form a nested object. It is written even when nothing in it is set, as
  // "contact_info":{}, and only its own members drop out.
  u.ContactInfo.SMS = "+1555";
  u.ContactInfo.XMPP = "u@x";
  u.Email = "u@x.com";
  u.Firstname = "Ann";
  u.Lastname = "Lee";
  return u;
}

const char kFullUser[] =
    R"({"_cid":"/user/1","contact_info":{"sms":"+1555","xmpp":"u@x"},"email":"u@x.com",)"
    R"("firstname":"Ann","lastname":"Lee"})";

using test::expectGolden;
using test::golden;
using test::Golden;

// Each row pairs a filled record with its handwritten text under a label. A new member needs a
// value in the builder and its key at the right place in the text, or its encoding goes unchecked.
TEST(GoldenTest, FullRecords) {
  const Golden cases[] = {
      golden("CheckBundle", fullCheckBundle(), kFullCheckBundle),
      golden("CheckBundleMetrics", fullCheckBundleMetrics(), kFullCheckBundleMetrics),
      golden("ContactGroup", fullContactGroup(), kFullContactGroup),
      golden("Graph", fullGraph(), kFullGraph),
      golden("MetricCluster", fullMetricCluster(), kFullMetricCluster),
      golden("RuleSet", fullRuleSet(), kFullRuleSet),
      golden("Worksheet", fullWorksheet(), kFullWorksheet),
      golden("Account", fullAccount(), kFullAccount),
      golden("Broker", fullBroker(), kFullBroker),
      golden("User", fullUser(), kFullUser),
  };
  // The braces build the helper's list from the whole array, so a row added above is included
  // without a count to update.
  expectGolden({std::begin(cases), std::end(cases)});
}

// Shows what each default-constructed record does with its unset members: left out, written as
// null, or written as an empty value. CheckBundle{} has all three: period is missing, brokers is
// null and display_name is "". Nested records get rows of their own because an empty parent often
// hides them; Graph{} writes only line_style and style, so it says nothing about a datapoint.
TEST(GoldenTest, EmptyRecords) {
  const Golden cases[] = {
      golden("CheckBundle", CheckBundle{},
             R"({"brokers":null,"config":{},"display_name":"","metrics":null,"target":"",)"
             R"("type":""})"),
      golden("CheckBundleMetric", CheckBundleMetric{}, R"({"name":"","tags":null,"type":""})"),
      golden("CheckBundleMetrics", CheckBundleMetrics{}, R"({"metrics":null})"),
      golden("ContactGroup", ContactGroup{},
             R"({"alert_formats":{},"contacts":{"external":null,"users":null}})"),
      golden("ContactGroupAlertFormats", ContactGroupAlertFormats{}, "{}"),
      golden("ContactGroupContacts", ContactGroupContacts{}, R"({"external":null,"users":null})"),
      golden("ContactGroupContactsExternal", ContactGroupContactsExternal{},
             R"({"contact_info":"","method":""})"),
      golden("ContactGroupContactsUser", ContactGroupContactsUser{}, R"({"method":"","user":""})"),
      golden("ContactGroupEscalation", ContactGroupEscalation{},
             R"({"after":0,"contact_group":""})"),
      golden("Graph", Graph{}, R"({"line_style":null,"style":null})"),
      golden("GraphDatapoint", GraphDatapoint{},
             R"({"data_formula":null,"hidden":false,"legend_formula":null,"name":"",)"
             R"("search":null,"stack":null})"),
      golden("GraphMetricCluster", GraphMetricCluster{},
             R"({"data_formula":null,"hidden":false,"legend_formula":null,"stack":null})"),
      golden("GraphComposite", GraphComposite{},
             R"({"axis":"","color":"","data_formula":null,"hidden":false,"legend_formula":null,)"
             R"("name":"","stack":null})"),
      golden("GraphGuide", GraphGuide{},
             R"({"color":"","data_formula":null,"hidden":false,"legend_formula":null,"name":""})"),
      golden("GraphAccessKey", GraphAccessKey{}, "{}"),
      golden("GraphOverlaySet", GraphOverlaySet{}, R"({"overlays":null,"title":""})"),
      golden("GraphOverlay", GraphOverlay{}, R"({"data_opts":{},"ui_specs":{}})"),
      golden("OverlayUISpecs", OverlayUISpecs{}, "{}"),
      golden("OverlayDataOptions", OverlayDataOptions{}, "{}"),
      golden("MetricCluster", MetricCluster{},
             R"({"description":"","name":"","queries":null,"tags":null})"),
      golden("MetricQuery", MetricQuery{}, R"({"query":"","type":""})"),
      golden("RuleSet", RuleSet{},
             R"({"check":"","contact_groups":null,"link":null,"metric_tags":null,)"
             R"("metric_type":"","notes":null,"rules":null,"tags":null})"),
      golden("RuleSetRule", RuleSetRule{}, R"({"criteria":"","severity":0,"value":null,"wait":0})"),
      golden("Worksheet", Worksheet{},
             R"({"description":null,"favorite":false,"graphs":null,"notes":null,"tags":null,)"
             R"("title":""})"),
      golden("WorksheetGraph", WorksheetGraph{}, R"({"graph":""})"),
      golden("WorksheetSmartQuery", WorksheetSmartQuery{},
             R"({"name":"","order":null,"query":""})"),
      golden("Account", Account{}, "{}"),
      golden("AccountInvite", AccountInvite{}, R"({"email":"","role":""})"),
      golden("AccountLimit", AccountLimit{}, "{}"),
      golden("AccountUser", AccountUser{}, R"({"role":"","user":""})"),
      golden("Broker", Broker{},
             R"({"_cid":"","_details":null,"_latitude":null,"_longitude":null,"_name":"",)"
             R"("_tags":null,"_type":""})"),
      golden("BrokerDetail", BrokerDetail{},
             R"({"cluster_ip":null,"cn":"","external_host":null,"external_port":0,)"
             R"("ipaddress":null,"minimum_version_required":0,"modules":null,"port":null,)"
             R"("skew":null,"status":"","version":null})"),
      golden("User", User{}, R"({"contact_info":{},"email":"","firstname":"","lastname":""})"),
      golden("UserContactInfo", UserContactInfo{}, "{}"),
  };
  expectGolden({std::begin(cases), std::end(cases)});
}

// Takes a float so that the value is already rounded to that width before it reaches the record.
// The rest stays at its defaults, which lets one text template serve the different timeouts.
CheckBundle bundleWithTimeout(float timeout) {
  CheckBundle b;
  b.Timeout = timeout;
  return b;
}

// Covers the path for doubles written as quoted text, with only the two null style keys around the
// bound.
Graph graphWithMaxLeftY(double bound) {
  Graph g;
  g.MaxLeftY = bound;
  return g;
}

// Covers the path for a double inside a member of mixed type, where the number is written without
// quotes.
RuleSetRule ruleWithValue(double value) {
  RuleSetRule r;
  r.Value = value;
  return r;
}

// Floats are written in their shortest round-tripping form at their own
// width, and what is written reads back, up to the largest float.
TEST(GoldenTest, FloatEdges) {
  // Puts the expected digits into the text of an otherwise empty bundle; "1e-45" gives
  // "timeout":1e-45. The view is copied into a std::string because a literal and a string_view
  // cannot be joined with +.
  auto bundleBytes = [](std::string_view timeout) {
    return R"({"brokers":null,"config":{},"display_name":"","metrics":null,"target":"",)"
           R"("timeout":)" +
           std::string(timeout) + R"(,"type":""})";
  };
  // 123456789 lies between two floats and is stored as 123456792. The digits 12345679 are enough
  // to identify that float, and a zero fills the last place: 123456790. Likewise 2^60 is
  // 1152921504606846976, but its double needs only 1152921504606847, followed by zeros. 1e20 is
  // still written in plain digits, while the largest float takes an exponent. The last row repeats
  // 2^60 unquoted to show that quoting does not change the digits.
  const Golden cases[] = {
      golden("float 123456789", bundleWithTimeout(123456789.0f), bundleBytes("123456790")),
      golden("float 1e20", bundleWithTimeout(1e20f), bundleBytes("100000000000000000000")),
      golden("largest float", bundleWithTimeout(std::numeric_limits<float>::max()),
             bundleBytes("3.4028235e+38")),
      golden("smallest float", bundleWithTimeout(std::numeric_limits<float>::denorm_min()),
             bundleBytes("1e-45")),
      golden("quoted double 2^60", graphWithMaxLeftY(0x1p60),
             R"({"line_style":null,"max_left_y":"1152921504606847000","style":null})"),
      golden("largest double", graphWithMaxLeftY(std::numeric_limits<double>::max()),
             R"({"line_style":null,"max_left_y":"1.7976931348623157e+308","style":null})"),
      golden("any-JSON 2^60", ruleWithValue(0x1p60),
             R"({"criteria":"","severity":0,"value":1152921504606847000,"wait":0})"),
  };
  expectGolden({std::begin(cases), std::end(cases)});
}

// For a list, unset and empty are separate states that the JSON must keep apart. An empty bundle
// writes brokers and metrics as null; here both lists exist with no elements and become [].
TEST(GoldenTest, AbsentAndEmptyListsDiffer) {
  CheckBundle b;
  b.Brokers = std::vector<std::string>{};
  b.Metrics = std::vector<CheckBundleMetric>{};
  EXPECT_EQ(*encode(b),
            R"({"brokers":[],"config":{},"display_name":"","metrics":[],"target":"","type":""})");

  ContactGroup g;  // a contact group built from configuration sends empty lists
  g.Contacts.External.emplace();
  g.Contacts.Users.emplace();
  g.AlertFormats.LongMessage = "";  // a present empty text is written
  EXPECT_EQ(*encode(g),
            R"({"alert_formats":{"long_message":""},"contacts":{"external":[],"users":[]}})");

  Graph graph;
  graph.OverlaySets.emplace();  // present but empty: written
  EXPECT_EQ(*encode(graph), R"({"line_style":null,"overlay_sets":{},"style":null})");
}

// A service answer carries members set by the service, members we do not
// know, and nulls; the "_" members go back with the record.
TEST(GoldenTest, DecodesServiceAnswers) {
  // The members arrive in a different order from the one the encoder uses, which must not matter.
  // The null metric_limit counts as not given and so does not come back in the encoded text.
  auto bundle = decode<CheckBundle>(
      R"({"_cid":"/check_bundle/9","_checks":["/check/1"],"_check_uuids":["u"],"_created":1,)"
      R"("_last_modified":2,"_last_modifed_by":"/user/1","_reverse_connection_urls":["r"],)"
      R"("brokers":null,"config":{"url":"x","reverse:secret_key":"s"},"display_name":"d",)"
      R"("metrics":[{"name":"m","type":"numeric","status":"active","tags":null,"units":null,)"
      R"("result":null,"_active":true}],"notes":null,"period":60,"target":"t","timeout":10,)"
      R"("type":"http","_unknown":{"nested":[1,2]},"extra":"x","metric_limit":null})");
  // Stops the test before the result is dereferenced, and prints the decoder's own message when
  // decoding fails.
  ASSERT_TRUE(bundle) << bundle.error().text;
  EXPECT_FALSE(bundle->Brokers.has_value());
  EXPECT_FALSE(bundle->Notes.has_value());
  // Has to be fatal, because the next line indexes into the list.
  ASSERT_TRUE(bundle->Metrics.has_value());
  EXPECT_FALSE((*bundle->Metrics)[0].Units.has_value());
  EXPECT_EQ(bundle->Timeout, 10.0f);
  // Encoding the decoded record shows what survives. The unknown members _unknown, extra and the
  // metric's _active are gone, as are the null notes, units and result. The null brokers and tags
  // are still null, the config keys are sorted and the members are back in the record's order.
  EXPECT_EQ(*encode(*bundle),
            R"({"brokers":null,"_checks":["/check/1"],"_check_uuids":["u"],)"
            R"("_cid":"/check_bundle/9","config":{"reverse:secret_key":"s","url":"x"},)"
            R"("_created":1,"display_name":"d","_last_modifed_by":"/user/1","_last_modified":2,)"
            R"("metrics":[{"name":"m","status":"active","tags":null,"type":"numeric"}],)"
            R"("period":60,"_reverse_connection_urls":["r"],"target":"t","timeout":10,)"
            R"("type":"http"})");

  auto graph = decode<Graph>(
      R"({"_cid":"/graph/1","max_left_y":null,"min_left_y":"-1.5","logarithmic_left_y":"10",)"
      R"("line_style":null,"datapoints":[{"derive":false,"stack":null,"alpha":null}],)"
      R"("_created":5})");
  ASSERT_TRUE(graph) << graph.error().text;
  EXPECT_FALSE(graph->MaxLeftY.has_value());
  // Quoted numbers are parsed on the way in, so the text "-1.5" becomes a number. The null
  // max_left_y just above leaves its bound unset and does not turn into zero.
  EXPECT_EQ(graph->MinLeftY, -1.5);
  EXPECT_EQ(graph->LogLeftY, 10);
  EXPECT_EQ(graph->Datapoints[0].Derive, false);

  // A broker answer that is the JSON null is no broker.
  auto none = decode<std::optional<Broker>>("null");
  // There are two layers to look at: this line checks that decoding succeeded, the next that the
  // optional inside is empty. A null is therefore a valid answer holding no broker, not an error.
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

// Wraps decode<R> in one common function type so that rows for different records fit in a single
// table. If the input is accepted, it returns "(decoded)", which matches no expected message, so a
// missing refusal shows up as a readable mismatch.
template <typename R>
std::function<std::string(std::string_view)> errorOf() {
  return [](std::string_view json) {
    auto r = decode<R>(json);
    return r ? std::string("(decoded)") : r.error().text;
  };
}

// The messages are compared in full. A path starts with the record's name and follows the JSON
// keys, leaving out list positions and map keys: a fault under overlay set "a", overlay "b" reads
// Graph.overlay_sets.overlays.ui_specs. A fault at the top has no field and reads "into value of
// type". Inside a list of graphs the path starts again at the element, as in Graph.title.
TEST(GoldenTest, RefusesWrongTypesAndOutOfRangeValues) {
  struct Case {
    std::function<std::string(std::string_view)> decodeError;
    std::string json;
    std::string want;
  };
  // Range rows sit just past the limit: 4294967296 for uint32, 2147483648 for int32, 65536 for
  // uint16 and 256 for a uint8 key. The message quotes the number when a numeric field cannot hold
  // it, but says only "number" when the field wants another kind. Values are not converted between
  // kinds: "60" is refused for period, and a bare 5 is refused for max_left_y, which wants quotes.
  // A bad list element is reported with the element's type, string, and a bad list with []string.
  const Case cases[] = {
      {errorOf<CheckBundle>(), R"({"period":"60"})",
       "json: cannot unmarshal string into field CheckBundle.period of type uint32"},
      {errorOf<CheckBundle>(), R"({"period":-1})",
       "json: cannot unmarshal number -1 into field CheckBundle.period of type uint32"},
      {errorOf<CheckBundle>(), R"({"period":1.5})",
       "json: cannot unmarshal number 1.5 into field CheckBundle.period of type uint32"},
      {errorOf<CheckBundle>(), R"({"period":4294967296})",
       "json: cannot unmarshal number 4294967296 into field CheckBundle.period of type uint32"},
      {errorOf<CheckBundle>(), R"({"metric_limit":2147483648})",
       "json: cannot unmarshal number 2147483648 into field CheckBundle.metric_limit of type "
       "int32"},
      {errorOf<CheckBundle>(), R"({"timeout":1e39})",
       "json: cannot unmarshal number 1e+39 into field CheckBundle.timeout of type float32"},
      {errorOf<CheckBundle>(), R"({"config":{"port":443}})",
       "json: cannot unmarshal number into field CheckBundle.config of type string"},
      {errorOf<CheckBundle>(), R"({"config":["url"]})",
       "json: cannot unmarshal array into field CheckBundle.config of type map[string]string"},
      {errorOf<CheckBundle>(), R"({"brokers":"/broker/1"})",
       "json: cannot unmarshal string into field CheckBundle.brokers of type []string"},
      {errorOf<CheckBundle>(), R"({"metric_filters":[["allow",1]]})",
       "json: cannot unmarshal number into field CheckBundle.metric_filters of type string"},
      {errorOf<CheckBundle>(), R"({"metrics":[{"name":"m","tags":[1]}]})",
       "json: cannot unmarshal number into field CheckBundle.metrics.tags of type string"},
      {errorOf<Graph>(), R"({"max_left_y":5})",
       "json: cannot unmarshal number into field Graph.max_left_y of type float64 as a JSON "
       "string"},
      {errorOf<Graph>(), R"({"logarithmic_left_y":"1.5"})",
       R"(json: cannot unmarshal string "1.5" into field Graph.logarithmic_left_y of type )"
       R"(int32 as a JSON string)"},
      {errorOf<Graph>(), R"({"datapoints":[{"hidden":"yes"}]})",
       "json: cannot unmarshal string into field Graph.datapoints.hidden of type bool"},
      {errorOf<Graph>(), R"({"datapoints":[{"stack":-1}]})",
       "json: cannot unmarshal number -1 into field Graph.datapoints.stack of type uint32"},
      {errorOf<Graph>(), R"({"overlay_sets":{"a":{"overlays":{"b":{"ui_specs":[]}}}}})",
       "json: cannot unmarshal array into field Graph.overlay_sets.overlays.ui_specs of type "
       "OverlayUISpecs"},
      {errorOf<RuleSet>(), R"({"contact_groups":{"256":[]}})",
       R"(json: cannot unmarshal key "256" into field RuleSet.contact_groups of type )"
       R"(map[uint8][]string)"},
      {errorOf<RuleSet>(), R"({"contact_groups":{"one":[]}})",
       R"(json: cannot unmarshal key "one" into field RuleSet.contact_groups of type )"
       R"(map[uint8][]string)"},
      {errorOf<RuleSet>(), R"({"rules":[{"severity":"1"}]})",
       "json: cannot unmarshal string into field RuleSet.rules.severity of type uint32"},
      {errorOf<ContactGroup>(), R"({"alert_formats":[]})",
       "json: cannot unmarshal array into field ContactGroup.alert_formats of type "
       "ContactGroupAlertFormats"},
      {errorOf<ContactGroup>(), R"({"escalations":[null,{"after":"900"}]})",
       "json: cannot unmarshal string into field ContactGroup.escalations.after of type uint32"},
      {errorOf<Broker>(), R"({"_details":[{"external_port":65536}]})",
       "json: cannot unmarshal number 65536 into field Broker._details.external_port of type "
       "uint16"},
      {errorOf<Worksheet>(), R"({"favorite":1})",
       "json: cannot unmarshal number into field Worksheet.favorite of type bool"},
      {errorOf<Graph>(), "[]", "json: cannot unmarshal array into value of type Graph"},
      {errorOf<std::vector<Graph>>(), "{}",
       "json: cannot unmarshal object into value of type []Graph"},
      {errorOf<std::vector<Graph>>(), R"([{},{"title":7}])",
       "json: cannot unmarshal number into field Graph.title of type string"},
  };
  // Non-fatal checks let the remaining rows run after a mismatch, and the input is printed because
  // the message alone may not tell which row failed.
  for (const auto& c : cases)
    EXPECT_EQ(c.decodeError(c.json), c.want) << c.json;
}

}  // namespace
}  // namespace apiclient
