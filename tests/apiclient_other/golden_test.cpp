// The exact bytes of the records that the provider itself never exchanges.
// The expected texts are written by hand from the records' tables (member
// order, keys, omission, null), not taken from the encoder.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apiclient/acknowledgement.h"
#include "apiclient/alert.h"
#include "apiclient/annotation.h"
#include "apiclient/check.h"
#include "apiclient/dashboard.h"
#include "apiclient/maintenance.h"
#include "apiclient/metric.h"
#include "apiclient/outlier_report.h"
#include "apiclient/provision_broker.h"
#include "apiclient/record_codec.h"
#include "apiclient/rule_set_group.h"
#include "tests/support/golden.h"

namespace apiclient {
namespace {

// Sets each member that the expected text below lists, with values that differ from one another,
// so that two swapped keys would be noticed. The other builders here follow the same pattern.
Acknowledgement fullAcknowledgement() {
  Acknowledgement a;
  a.AcknowledgedBy = "/user/1";
  a.AcknowledgedOn = 1500000000;
  a.AcknowledgedUntil = 1500003600;
  a.Active = true;
  a.AlertCID = "/alert/9";
  a.CID = "/acknowledgement/3";
  a.LastModified = 1500000100;
  a.LastModifiedBy = "/user/2";
  // Holds <, > and & on purpose, because the encoder must escape them inside strings.
  a.Notes = "on it <now> & later";
  return a;
}

const char kFullAcknowledgement[] =
    R"({"_acknowledged_by":"/user/1","_acknowledged_on":1500000000,)"
    R"("acknowledged_until":1500003600,"_active":true,"alert":"/alert/9",)"
    R"("_cid":"/acknowledgement/3","_last_modified":1500000100,"_last_modified_by":"/user/2",)"
    R"("notes":"on it \u003cnow\u003e \u0026 later"})";

// Mixes texts, numbers and lists with two members whose set values look empty, to tell a present
// member from an absent one.
Alert fullAlert() {
  Alert a;
  a.AcknowledgementCID = "/acknowledgement/3";
  a.AlertURL = "https://example.com/alerts/9";
  a.BrokerCID = "/broker/1";
  a.CheckCID = "/check/10";
  a.CheckName = "web";
  a.CID = "/alert/9";
  a.ClearedOn = 0;      // present: written although 0
  a.ClearedValue = "";  // present: written although empty
  // List members appear as JSON arrays even with a single element.
  a.Maintenance = {"/maintenance/2"};
  a.MetricLinkURL = "https://example.com/m";
  a.MetricName = "duration";
  a.MetricNotes = "slow";
  a.OccurredOn = 1500000000;
  a.RuleSetCID = "/rule_set/10_duration";
  a.Severity = 2;
  a.Tags = {"env:prod"};
  // The value is text, so it is written with quotes, while the severity above is a bare number.
  a.Value = "1500";
  return a;
}

// _cleared_on and _cleared_value must appear here as 0 and "". A default Alert gives "{}", so
// presence decides whether they are written, not the value.
const char kFullAlert[] =
    R"({"_acknowledgement":"/acknowledgement/3","_alert_url":"https://example.com/alerts/9",)"
    R"("_broker":"/broker/1","_check":"/check/10","_check_name":"web","_cid":"/alert/9",)"
    R"("_cleared_on":0,"_cleared_value":"","_maintenance":["/maintenance/2"],)"
    R"("_metric_link":"https://example.com/m","_metric_name":"duration","_metric_notes":"slow",)"
    R"("_occurred_on":1500000000,"_rule_set":"/rule_set/10_duration","_severity":2,)"
    R"("_tags":["env:prod"],"_value":"1500"})";

// This record mixes members that vanish when unset with others that are written in any case; the
// empty form in EmptyRecords shows which are which.
Annotation fullAnnotation() {
  Annotation a;
  a.Category = "deploy";
  a.CID = "/annotation/5";
  a.Created = 1;
  a.Description = "release 2";
  a.LastModified = 2;
  a.LastModifiedBy = "/user/1";
  // The vector type is spelled out to fill a member that can also be absent. Absent gives null,
  // whereas this gives a list.
  a.RelatedMetrics = std::vector<std::string>{"10_duration"};
  a.Start = 100;
  a.Stop = 200;
  a.Title = "v2";
  return a;
}

// RelatedMetrics goes out under the shorter key rel_metrics. Created and LastModified carry an
// underscore, start and stop do not.
const char kFullAnnotation[] =
    R"({"category":"deploy","_cid":"/annotation/5","_created":1,"description":"release 2",)"
    R"("_last_modified":2,"_last_modified_by":"/user/1","rel_metrics":["10_duration"],)"
    R"("start":100,"stop":200,"title":"v2"})";

// The check record writes its members even when they are empty, so this full form and the empty
// one have the same set of keys.
Check fullCheck() {
  Check c;
  c.Active = true;
  c.BrokerCID = "/broker/1";
  c.CheckBundleCID = "/check_bundle/5";
  c.CheckUUID = "u-1";
  c.CID = "/check/10";
  // Entered as url, then port, but expected as port, then url: the encoder writes the details in
  // key order, so the text does not depend on the order of insertion.
  c.Details = {{"url", "https://example.com/"}, {"port", "443"}};
  c.ReverseURLs = std::vector<std::string>{"mtev_reverse://1.2.3.4:43191/check/u-1"};
  return c;
}

// The URLs contain slashes and colons, which stay as they are; only characters such as <, > and &
// are escaped in these texts.
const char kFullCheck[] =
    R"({"_active":true,"_broker":"/broker/1","_check_bundle":"/check_bundle/5",)"
    R"("_check_uuid":"u-1","_cid":"/check/10","_details":{"port":"443",)"
    R"("url":"https://example.com/"},"_reverse_urls":["mtev_reverse://1.2.3.4:43191/check/u-1"]})";

// Both kinds of key occur here: most have an underscore, while link, notes, tags and units have
// none.
Metric fullMetric() {
  Metric m;
  m.Active = true;
  m.CheckActive = true;
  m.CheckBundleCID = "/check_bundle/5";
  m.CheckCID = "/check/10";
  m.CheckTags = {"env:prod"};
  m.CheckUUID = "u-1";
  m.CID = "/metric/10_duration";
  // This flag is text and not a boolean, so it is expected in quotes, unlike the true values of
  // _active and _check_active.
  m.Histogram = "false";
  m.Link = "https://example.com/runbook";
  m.MetricName = "duration";
  m.MetricType = "numeric";
  m.Notes = "";  // present: written although empty
  m.Tags = {"unit:ms"};
  m.Units = "ms";
  return m;
}

// notes is expected as "" in the middle of the record. If the encoder dropped empty texts instead
// of absent ones, this comparison would fail.
const char kFullMetric[] =
    R"({"_active":true,"_check_active":true,"_check_bundle":"/check_bundle/5",)"
    R"("_check":"/check/10","_check_tags":["env:prod"],"_check_uuid":"u-1",)"
    R"("_cid":"/metric/10_duration","_histogram":"false","link":"https://example.com/runbook",)"
    R"("_metric_name":"duration","_metric_type":"numeric","notes":"","tags":["unit:ms"],)"
    R"("units":"ms"})";

// Covers a member that itself contains JSON, which has to travel as plain text.
OutlierReport fullOutlierReport() {
  OutlierReport r;
  r.CID = "/outlier_report/4";
  // Config is a string. The encoder must not embed it as an object, so its inner quotes come out
  // escaped as \" in the expected text.
  r.Config = R"({"sensitivity":3})";
  r.Created = 1;
  r.CreatedBy = "/user/1";
  r.LastModified = 2;
  r.LastModifiedBy = "/user/2";
  r.MetricClusterCID = "/metric_cluster/6";
  r.Tags = {"team:web"};
  r.Title = "web latency";
  return r;
}

// The backslashes before the inner quotes are real characters of the expected output, since a raw
// string does not process escapes.
const char kFullOutlierReport[] =
    R"({"_cid":"/outlier_report/4","config":"{\"sensitivity\":3}","_created":1,)"
    R"("_created_by":"/user/1","_last_modified":2,"_last_modified_by":"/user/2",)"
    R"("metric_cluster":"/metric_cluster/6","tags":["team:web"],"title":"web latency"})";

// Covers multi-line text, nested records and ports that are kept as text.
ProvisionBroker fullProvisionBroker() {
  ProvisionBroker b;
  // The line break at the end is a real newline here and has to be written as the two characters
  // \n in the JSON.
  b.Cert = "-----BEGIN CERTIFICATE-----\n";
  b.CID = "/provision_broker/abc";
  b.CSR = "-----BEGIN CERTIFICATE REQUEST-----\n";
  b.ExternalHost = "broker.example.com";
  b.ExternalPort = "43191";
  b.IPAddress = "10.0.0.1";
  // Coordinates are text as well, so "13.40" keeps its final zero, which a number would lose.
  b.Latitude = "52.52";
  b.Longitude = "13.40";
  b.Name = "edge-1";
  b.Port = "43191";
  b.PreferReverseConnection = true;
  b.Rebuild = true;
  // The second relay has nothing set and is expected as {}. An empty element keeps its place in
  // the list, so the number of relays does not change.
  b.Relays = {{.CN = "relay-1", .Host = "relay.example.com", .Port = "443"}, {}};
  b.Tags = {"site:ber"};
  return b;
}

// Name is written under the key collector_name, and IPAddress under ipaddress without a separator,
// so keys cannot be derived from the member names by rule.
const char kFullProvisionBroker[] =
    R"({"_cert":"-----BEGIN CERTIFICATE-----\n","_cid":"/provision_broker/abc",)"
    R"("_csr":"-----BEGIN CERTIFICATE REQUEST-----\n","external_host":"broker.example.com",)"
    R"("external_port":"43191","ipaddress":"10.0.0.1","latitude":"52.52","longitude":"13.40",)"
    R"("collector_name":"edge-1","port":"43191","prefer_reverse_connection":true,)"
    R"("rebuild":true,"_relays":[{"cn":"relay-1","host":"relay.example.com","port":"443"},{}],)"
    R"("tags":["site:ber"]})";

// The most nested of the smaller records: a map with numeric keys, an expression of varying type,
// and list elements left at their defaults.
RuleSetGroup fullRuleSetGroup() {
  RuleSetGroup g;
  g.CID = "/rule_set_group/1";
  // JSON keys are always strings, so the numbers 1 and 2 become "1" and "2". Group 2 has an empty
  // list and is written as [], not dropped.
  g.ContactGroups = std::map<uint8_t, std::vector<std::string>>{
      {1, {"/contact_group/1", "/contact_group/2"}}, {2, {}}};
  // The two formulas differ in the type of Expression: text here, a number in the next one. Each
  // must keep its type, so "A and B" is quoted and 2 is not.
  RuleSetGroupFormula text;
  text.Expression = "A and B";
  text.RaiseSeverity = 1;
  text.Wait = 5;
  RuleSetGroupFormula count;
  count.Expression = 2;
  // Wait is left unset on this formula, and the expected text still contains "wait":0, so zero is
  // written and not omitted.
  count.RaiseSeverity = 3;
  g.Formulas = std::vector<RuleSetGroupFormula>{text, count};
  g.Name = "web tier";
  RuleSetGroupCondition condition;
  condition.MatchingSeverities = std::vector<std::string>{"1", "2"};
  condition.RuleSetCID = "/rule_set/10_duration";
  // The second condition is a default one. It shows up as null for the severities and "" for the
  // rule set, in contrast to the empty relay above, which shrinks to {}.
  g.RuleSetConditions = std::vector<RuleSetGroupCondition>{condition, {}};
  g.Tags = std::vector<std::string>{"team:web"};
  return g;
}

// The key matching_serverities is expected in exactly this spelling; respelling it on either side
// alone breaks the comparison.
const char kFullRuleSetGroup[] =
    R"({"_cid":"/rule_set_group/1","contact_groups":{"1":["/contact_group/1",)"
    R"("/contact_group/2"],"2":[]},"formulas":[{"expression":"A and B","raise_severity":1,)"
    R"("wait":5},{"expression":2,"raise_severity":3,"wait":0}],"name":"web tier",)"
    R"("rule_set_conditions":[{"matching_serverities":["1","2"],)"
    R"("rule_set":"/rule_set/10_duration"},{"matching_serverities":null,"rule_set":""}],)"
    R"("tags":["team:web"]})";

// Here the interesting member is Severities, which holds free JSON instead of a fixed type.
Maintenance fullMaintenance() {
  Maintenance m;
  m.CID = "/maintenance/2";
  m.Item = "/check/10";
  m.Notes = "upgrade";
  // The array is passed through as built, so its elements stay strings and keep their order.
  m.Severities = nlohmann::json::array({"1", "2"});
  m.Start = 1500000000;
  m.Stop = 1500003600;
  m.Tags = {"change:42"};
  m.Type = "check";
  return m;
}

// Start and stop are bare numbers, one hour apart (3600).
const char kFullMaintenance[] =
    R"({"_cid":"/maintenance/2","item":"/check/10","notes":"upgrade","severities":["1","2"],)"
    R"("start":1500000000,"stop":1500003600,"tags":["change:42"],"type":"check"})";

// Sets the options of many kinds of widget in one record, a mixture no single widget would need,
// so that one comparison covers their keys and order. The result is used alone and again as the
// settings inside the full dashboard.
DashboardWidgetSettings fullWidgetSettings() {
  DashboardWidgetSettings s;
  s.AccountID = "a1";
  s.Acknowledged = "false";
  // Designated initialisers have to follow the order in which the members are declared, so a
  // reordering of the struct has to be repeated here.
  s.AgentStatusSettings = StatusWidgetAgentStatusSettings{.Search = "s",
                                                          .ShowAgentTypes = "all",
                                                          .ShowContact = true,
                                                          .ShowFeeds = true,
                                                          .ShowSetup = true,
                                                          .ShowSkew = true,
                                                          .ShowUpdates = true};
  s.Algorithm = "cor";
  s.Autoformat = true;
  // Contains markup so that escaping is also checked inside the settings; the braces around value
  // stay unchanged.
  s.BodyFormat = "<p>{value}</p>";
  s.ChartType = "bar";
  s.CheckUUID = "cu";
  s.Cleared = "true";
  s.ClusterID = 7;
  s.ClusterName = "cn";
  // Contact groups are plain numbers here, unlike the CID texts used in a rule set group.
  s.ContactGroups = {1, 2};
  s.ContentType = "status";
  // Label and Label2 are easy to mix up: the first is written as label, the second as _label. The
  // check ID, cluster title and metric type have an underscore as well.
  s.Datapoints = {{.AccountID = "a1",
                   .CheckID = 10,
                   .ClusterID = 3,
                   .ClusterTitle = "ct",
                   .Label = "L",
                   .Label2 = "L2",
                   .Metric = "duration",
                   .MetricType = "numeric",
                   .NumericOnly = true}};
  s.DateWindow = "2w";
  // A nested definition with three records of its own: legend, wedge labels and wedge values. Each
  // is filled so that its keys are seen in the output.
  s.Definition = ChartWidgtDefinition{
      .Datasource = "realtime",
      .Derive = "gauge",
      .DisableAutoformat = true,
      .Formula = "f",
      .Legend = {.Show = true, .Type = "html"},
      .Period = 60,
      .PopOnHover = true,
      .WedgeLabels = {.OnChart = true, .ToolTips = true},
      .WedgeValues = {.Angle = "30", .Color = "#fff", .Show = true},
  };
  s.Dependents = "hide";
  s.DisableAutoformat = true;
  s.Display = "state";
  s.Format = "f";
  s.Formula = "=A";
  // Goes out under the key graph_id, although the member's name says UUID.
  s.GraphUUID = "gu";
  s.HideXAxis = true;
  s.HideYAxis = true;
  s.HostStatusSettings = StatusWidgetHostStatusSettings{
      .LayoutStyle = "grid", .Search = "h", .SortBy = "alerts", .TagFilterSet = {"t:1"}};
  s.KeyInline = true;
  s.KeyLoc = "noop";
  s.KeySize = 2;
  s.KeyWrap = true;
  s.Label = "l";
  s.Layout = "horizontal";
  s.Limit = 10;
  s.Maintenance = "m";
  s.Markup = "# hi";
  s.MetricDisplayName = "md";
  s.MetricName = "mn";
  // Text "0", so it is written in quotes and counts as set.
  s.MinAge = "0";
  // The order 17, 9 is deliberate evidence that the list is written as given and not sorted.
  s.OffHours = {17, 9};
  s.OverlaySetID = "o";
  s.Period = 300;
  s.RangeHigh = 100;
  // A negative number, to cover the sign in the output.
  s.RangeLow = -5;
  s.Realtime = true;
  s.ResourceLimit = "rl";
  s.ResourceUsage = "ru";
  s.Search = "q";
  s.Severity = "12345";
  s.ShowFlags = true;
  s.Size = "medium";
  s.TagFilterSet = {"env:prod"};
  // A float, expected as 0.1. Widened to double it would be 0.10000000149011612, so the encoder
  // has to print the shortest text that fits the float itself.
  s.Threshold = 0.1f;
  // The colour starts with "#" and the value ends with "%"; both characters pass through
  // unescaped.
  s.Thresholds =
      ForecastGaugeWidgetThresholds{.Colors = {"#7bc6ea"}, .Flip = true, .Values = {"75%"}};
  s.TimeWindow = "1h";
  s.Title = "T";
  s.TitleFormat = "tf";
  s.Trend = "up";
  s.Type = "gauge";
  s.UseDefault = true;
  s.ValueType = "gauge";
  s.WeekDays = {"mon", "tue"};
  return s;
}

// A std::string and not an array like most of the others, because it is joined into the dashboard
// text below. Within one source file such constants are initialised in order of definition, so
// this one has to stay above kFullDashboard.
const std::string kFullWidgetSettings =
    R"({"account_id":"a1","acknowledged":"false","agent_status_settings":{"search":"s",)"
    R"("show_agent_types":"all","show_contact":true,"show_feeds":true,"show_setup":true,)"
    R"("show_skew":true,"show_updates":true},"algorithm":"cor","autoformat":true,)"
    R"("body_format":"\u003cp\u003e{value}\u003c/p\u003e","chart_type":"bar",)"
    R"("check_uuid":"cu","cleared":"true","cluster_id":7,"cluster_name":"cn",)"
    R"("contact_groups":[1,2],"content_type":"status","datapoints":[{"account_id":"a1",)"
    R"("_check_id":10,"cluster_id":3,"_cluster_title":"ct","label":"L","_label":"L2",)"
    R"("metric":"duration","_metric_type":"numeric","numeric_only":true}],"date_window":"2w",)"
    R"("definition":{"datasource":"realtime","derive":"gauge","disable_autoformat":true,)"
    R"("formula":"f","legend":{"show":true,"type":"html"},"period":60,"pop_onhover":true,)"
    R"("wedge_labels":{"on_chart":true,"tooltips":true},"wedge_values":{"angle":"30",)"
    R"("color":"#fff","show":true}},"dependents":"hide","disable_autoformat":true,)"
    R"("display":"state","format":"f","formula":"=A","graph_id":"gu","hide_xaxis":true,)"
    R"("hide_yaxis":true,"host_status_settings":{"layout_style":"grid","search":"h",)"
    R"("sort_by":"alerts","tag_filter_set":["t:1"]},"key_inline":true,"key_loc":"noop",)"
    R"("key_size":2,"key_wrap":true,"label":"l","layout":"horizontal","limit":10,)"
    R"("maintenance":"m","markup":"# hi","metric_display_name":"md","metric_name":"mn",)"
    R"("min_age":"0","off_hours":[17,9],"overlay_set_id":"o","period":300,"range_high":100,)"
    R"("range_low":-5,"realtime":true,"resource_limit":"rl","resource_usage":"ru",)"
    R"("search":"q","severity":"12345","show_flags":true,"size":"medium",)"
    R"("tag_filter_set":["env:prod"],"threshold":0.1,"thresholds":{"colors":["#7bc6ea"],)"
    R"("flip":true,"values":["75%"]},"time_window":"1h","title":"T","title_format":"tf",)"
    R"("trend":"up","type":"gauge","use_default":true,"value_type":"gauge",)"
    R"("weekdays":["mon","tue"]})";

// Wraps a grid, options and one widget, whose settings come from fullWidgetSettings, so the nested
// encoding is checked in its real place.
Dashboard fullDashboard() {
  Dashboard d;
  d.AccountDefault = true;
  d.Active = true;
  d.CID = "/dashboard/8";
  d.Created = 1;
  d.CreatedBy = "/user/1";
  d.GridLayout = {.Height = 4, .Width = 5};
  d.LastModified = 2;
  // The outer braces make the list and the inner ones its single element; the type is named
  // because the list may also be absent.
  d.Options.AccessConfigs = std::vector<DashboardAccessConfig>{{.BlackDash = true,
                                                                .Enabled = true,
                                                                .Fullscreen = true,
                                                                .FullscreenHideTitle = true,
                                                                .Nickname = "wall",
                                                                .ScaleText = true,
                                                                .SharedID = "sid",
                                                                .TextSize = 12}};
  d.Options.FullscreenHideTitle = true;
  d.Options.HideGrid = true;
  // A list of lists. The empty inner list must stay as [], giving [["w1","w2"],[]].
  d.Options.Linkages = std::vector<std::vector<std::string>>{{"w1", "w2"}, {}};
  d.Options.ScaleText = true;
  d.Options.TextSize = 16;
  d.Shared = true;
  d.Title = "Ops";
  // UUID is written as _dashboard_uuid, after the title.
  d.UUID = "du";
  // One widget with the full settings. Its own type and the type inside the settings are separate
  // members and both appear in the output.
  d.Widgets = std::vector<DashboardWidget>{{.Active = true,
                                            .Height = 2,
                                            .Name = "Gauge",
                                            .Origin = "a0",
                                            .Settings = fullWidgetSettings(),
                                            .Type = "gauge",
                                            .WidgetID = "w1",
                                            .Width = 3}};
  return d;
}

// Split around the settings so that their expected text exists only once. A change to the settings
// is made in kFullWidgetSettings and applies to both comparisons.
const std::string kFullDashboard =
    R"({"account_default":true,"_active":true,"_cid":"/dashboard/8","_created":1,)"
    R"("_created_by":"/user/1","grid_layout":{"height":4,"width":5},"_last_modified":2,)"
    R"("options":{"access_configs":[{"black_dash":true,"enabled":true,"fullscreen":true,)"
    R"("fullscreen_hide_title":true,"nickname":"wall","scale_text":true,"shared_id":"sid",)"
    R"("text_size":12}],"fullscreen_hide_title":true,"hide_grid":true,)"
    R"("linkages":[["w1","w2"],[]],"scale_text":true,"text_size":16},"shared":true,)"
    R"("title":"Ops","_dashboard_uuid":"du","widgets":[{"active":true,"height":2,)"
    R"("name":"Gauge","origin":"a0","settings":)" +
    kFullWidgetSettings + R"(,"type":"gauge","widget_id":"w1","width":3}]})";

using test::expectGolden;
using test::golden;
using test::Golden;

// Pairs each builder with its expected text under a name. A new member has to be added to the
// builder and to the text together, in the encoder's order.
TEST(OtherGoldenTest, FullRecords) {
  expectGolden({
      golden("Acknowledgement", fullAcknowledgement(), kFullAcknowledgement),
      golden("Alert", fullAlert(), kFullAlert),
      golden("Annotation", fullAnnotation(), kFullAnnotation),
      golden("Check", fullCheck(), kFullCheck),
      golden("Metric", fullMetric(), kFullMetric),
      golden("OutlierReport", fullOutlierReport(), kFullOutlierReport),
      golden("ProvisionBroker", fullProvisionBroker(), kFullProvisionBroker),
      golden("RuleSetGroup", fullRuleSetGroup(), kFullRuleSetGroup),
      golden("Maintenance", fullMaintenance(), kFullMaintenance),
      golden("DashboardWidgetSettings", fullWidgetSettings(), kFullWidgetSettings),
      golden("Dashboard", fullDashboard(), kFullDashboard),
  });
}

// The counterpart to the full records: a default object shows what the encoder omits, what it
// writes as zero, "" or false, and what becomes null. Changing a member from omitted to written
// changes these texts even where the full ones stay the same.
TEST(OtherGoldenTest, EmptyRecords) {
  Dashboard emptyWidgets;
  emptyWidgets.Widgets.emplace();  // an empty list is [], an absent one null
  // Some records shrink to {}, others keep their members. A default Dashboard drops its
  // underscored keys but keeps account_default, grid_layout and options. Check has both kinds of
  // emptiness: _details is {} while _reverse_urls is null. DashboardWidget always writes settings,
  // as {} when nothing is set.
  expectGolden({
      golden("Acknowledgement", Acknowledgement{}, "{}"),
      golden("Alert", Alert{}, "{}"),
      golden("Annotation", Annotation{},
             R"({"category":"","description":"","rel_metrics":null,"start":0,"stop":0,)"
             R"("title":""})"),
      golden("Check", Check{},
             R"({"_active":false,"_broker":"","_check_bundle":"","_check_uuid":"","_cid":"",)"
             R"("_details":{},"_reverse_urls":null})"),
      golden("Metric", Metric{}, "{}"),
      golden("OutlierReport", OutlierReport{}, "{}"),
      golden("ProvisionBroker", ProvisionBroker{}, "{}"),
      golden("BrokerRelay", BrokerRelay{}, "{}"),
      golden("RuleSetGroup", RuleSetGroup{},
             R"({"contact_groups":null,"formulas":null,"name":"","rule_set_conditions":null,)"
             R"("tags":null})"),
      golden("RuleSetGroupCondition", RuleSetGroupCondition{},
             R"({"matching_serverities":null,"rule_set":""})"),
      golden("RuleSetGroupFormula", RuleSetGroupFormula{},
             R"({"expression":null,"raise_severity":0,"wait":0})"),
      golden("Maintenance", Maintenance{}, "{}"),
      golden("Dashboard", Dashboard{},
             R"({"account_default":false,"grid_layout":{"height":0,"width":0},)"
             R"("options":{"access_configs":null,"fullscreen_hide_title":false,)"
             R"("hide_grid":false,"linkages":null,"scale_text":false,"text_size":0},)"
             R"("shared":false,"title":"","widgets":null})"),
      golden("Dashboard with an empty widget list", emptyWidgets,
             R"({"account_default":false,"grid_layout":{"height":0,"width":0},)"
             R"("options":{"access_configs":null,"fullscreen_hide_title":false,)"
             R"("hide_grid":false,"linkages":null,"scale_text":false,"text_size":0},)"
             R"("shared":false,"title":"","widgets":[]})"),
      golden("DashboardGridLayout", DashboardGridLayout{}, R"({"height":0,"width":0})"),
      golden("DashboardOptions", DashboardOptions{},
             R"({"access_configs":null,"fullscreen_hide_title":false,"hide_grid":false,)"
             R"("linkages":null,"scale_text":false,"text_size":0})"),
      golden("DashboardAccessConfig", DashboardAccessConfig{},
             R"({"black_dash":false,"enabled":false,"fullscreen":false,)"
             R"("fullscreen_hide_title":false,"nickname":"","scale_text":false,"shared_id":"",)"
             R"("text_size":0})"),
      golden("DashboardWidget", DashboardWidget{},
             R"({"active":false,"height":0,"name":"","origin":"","settings":{},"type":"",)"
             R"("widget_id":"","width":0})"),
      golden("DashboardWidgetSettings", DashboardWidgetSettings{}, "{}"),
      golden("ChartTextWidgetDatapoint", ChartTextWidgetDatapoint{}, "{}"),
      // Its three nested records are written even when empty.
      golden("ChartWidgtDefinition", ChartWidgtDefinition{},
             R"({"legend":{},"wedge_labels":{},"wedge_values":{}})"),
      golden("ChartWidgetDefinitionLegend", ChartWidgetDefinitionLegend{}, "{}"),
      golden("ChartWidgetWedgeLabels", ChartWidgetWedgeLabels{}, "{}"),
      golden("ChartWidgetWedgeValues", ChartWidgetWedgeValues{}, "{}"),
      golden("ForecastGaugeWidgetThresholds", ForecastGaugeWidgetThresholds{}, "{}"),
      golden("StatusWidgetAgentStatusSettings", StatusWidgetAgentStatusSettings{}, "{}"),
      golden("StatusWidgetHostStatusSettings", StatusWidgetHostStatusSettings{}, "{}"),
  });
}

}  // namespace
}  // namespace apiclient
