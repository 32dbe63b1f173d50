// The operations of the families that the provider does not use, against a
// scripted local server: each family's paths, its CID rules, its labels and
// the texts in which a family departs from the others.
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apiclient/acknowledgement.h"
#include "apiclient/alert.h"
#include "apiclient/annotation.h"
#include "apiclient/check.h"
#include "apiclient/client.h"
#include "apiclient/dashboard.h"
#include "apiclient/maintenance.h"
#include "apiclient/metric.h"
#include "apiclient/outlier_report.h"
#include "apiclient/provision_broker.h"
#include "apiclient/rule_set_group.h"
#include "base/format.h"
#include "tests/support/scripted_server.h"

namespace apiclient {
namespace {

// Runs a table of client calls one after another and checks what each returned, sent and logged. A
// row holds its call as a function that call() has reduced to error text, so operations with
// different result types pass through one loop. The loop empties the recorded requests and log
// lines, queues an answer if the row expects a request, makes the call, then compares. Server,
// logger and client are shared by the whole table, so this emptying keeps a row from seeing the
// traces of the one before. LineLogger is the client's log sink and keeps formatted lines until
// take() collects them.
class LineLogger : public Logger {
 public:
  // Formats right away instead of storing the arguments: neither the view nor the span owns its
  // data, which may be gone once this returns.
  void Printf(std::string_view format, std::span<const base::FmtValue> args) override {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back(base::formatArgs(format, args));
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mu_);
    // Moves the stored lines out and leaves an empty vector, so a second take() returns only what
    // was logged in between.
    return std::exchange(lines_, {});
  }

 private:
  // Guards lines_. Both methods hold it for their whole body, so a line logged from another thread
  // lands either in this take() or in the next.
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// One call of an operation, reduced to its error text.
using Call = std::function<std::string(API&)>;

// F must accept an API& and return a result that tests true on success and offers error().text on
// failure. The value itself is dropped, so a successful row shows that the answer decoded, not
// what it decoded to.
template <typename F>
Call call(F f) {
  // f is copied into the closure because the returned Call outlives this parameter. Whatever f
  // itself captured by reference stays a reference, so those objects must live as long as the
  // Call.
  return [f](API& api) {
    auto r = f(api);
    // Success gets a text of its own rather than an empty string, so an error with an empty text
    // would still differ from it.
    return r ? std::string("(no error)") : r.error().text;
  };
}

// Builds a record with only its CID set and the other members at their defaults. The string isn't
// checked here, which lets rows pass malformed values such as "5" on to the operation.
template <typename R>
R withCID(std::string cid) {
  R r{};
  r.CID = std::move(cid);
  return r;
}

const test::Answer kNotFound{.status = 404, .body = "no such object"};
// The part of a failure text that comes from kNotFound: its status and its body. Rows put the
// operation's label in front, as in "fetching alert: " + k404, so a change to kNotFound must be
// repeated here.
const std::string k404 = "API response code 404: no such object";

// Rows use designated initializers, which C++ requires in declaration order. A new field must
// therefore be placed where rows can name it in sequence, and needs a default if existing rows are
// to stay as they are.
struct Case {
  std::string name;
  Call op;
  // The empty object suits operations that decode a single record; lists and searches need "[]"
  // instead. A row that writes {.body = "[]"} replaces the whole Answer, so its status then comes
  // from Answer's own default and not from the 200 here.
  test::Answer answer = {.status = 200, .body = "{}"};
  // Compared as a whole, label included. Decoding failures name the field by its path without
  // array positions: {"widgets":[{"settings":{"range_low":1.5}}]} is reported at
  // Dashboard.widgets.settings.range_low.
  std::string want = "(no error)";
  std::string request = {};  // "METHOD target"; empty: nothing may be sent
  // Empty means that the body isn't compared, not that it must be empty. It has no effect in a row
  // without a request.
  std::string sent = {};     // the request body, when it matters
  // Must equal one complete logged line, label and JSON together. As with sent, it is looked at
  // only when request is set.
  std::string log = {};      // a debug line the call must write
};

TEST(OtherOperationsTest, PathsCIDRulesAndLabels) {
  // Used by the two rows in which encoding fails. Both expect no request, so the failure has to
  // come before anything is sent.
  const auto nanExpression = [] {
    // A well-formed CID, so that the update fails on the encoding and not on the CID.
    RuleSetGroup g = withCID<RuleSetGroup>("/rule_set_group/1");
    RuleSetGroupFormula f;
    // JSON has no notation for NaN, so the encoder has to refuse the record.
    f.Expression = std::numeric_limits<double>::quiet_NaN();
    g.Formulas = std::vector<RuleSetGroupFormula>{f};
    return g;
  }();
  // One key with two values becomes two parameters, "f=x&f=y". Rows capture this object by
  // reference, so it has to be declared outside the table and outlive the loop.
  const SearchFilterType filter{{"f", {"x", "y"}}};

  // Building the table runs no operation; the calls happen in the loop below. Fetches and deletes
  // by CID accept a bare identifier and put the family's path in front before checking it, which
  // is why "2?x=1" is reported as "/maintenance/2?x=1". An empty CID and an absent one are both
  // reported as "(none)".
  const Case cases[] = {
      // Acknowledgements: F, L, C, U, S, with their own debug lines.
      {.name = "fetch acknowledgement",
       .op = call([](API& a) { return FetchAcknowledgement(a, "3"); }),
       .request = "GET /acknowledgement/3"},
      {.name = "fetch acknowledgements",
       .op = call([](API& a) { return FetchAcknowledgements(a); }),
       .answer = {.body = "[]"},
       .request = "GET /acknowledgement"},
      {.name = "create acknowledgement",
       .op = call([](API& a) {
         // The expected JSON has acknowledged_until before alert although they are set the other
         // way round, so the order comes from the encoder. Fields left unset don't appear in it.
         Acknowledgement ack;
         ack.AlertCID = "/alert/9";
         ack.AcknowledgedUntil = "1h";
         return CreateAcknowledgement(a, &ack);
       }),
       .request = "POST /acknowledgement",
       .sent = R"({"acknowledged_until":"1h","alert":"/alert/9"})",
       .log = R"(acknowledgement create, sending JSON: {"acknowledged_until":"1h",)"
              R"("alert":"/alert/9"})"},
      {.name = "update acknowledgement",
       .op = call([](API& a) {
         // The record's CID supplies the request path and also stays in the body as "_cid".
         auto ack = withCID<Acknowledgement>("/acknowledgement/3");
         return UpdateAcknowledgement(a, &ack);
       }),
       .request = "PUT /acknowledgement/3",
       .log = R"(acknowledgement update, sending JSON: {"_cid":"/acknowledgement/3"})"},
      {.name = "search acknowledgements",
       .op = call([&](API& a) { return SearchAcknowledgements(a, "a b", filter); }),
       .answer = {.body = "[]"},
       .request = "GET /acknowledgement?f=x&f=y&search=a+b"},
      {.name = "acknowledgement without CID",
       .op = call([](API& a) { return FetchAcknowledgement(a, std::nullopt); }),
       .want = "invalid acknowledgement CID (none)"},
      {.name = "create absent acknowledgement",
       .op = call([](API& a) { return CreateAcknowledgement(a, nullptr); }),
       .want = "invalid acknowledgement config (nil)"},
      {.name = "acknowledgement not found",
       .op = call([](API& a) { return FetchAcknowledgement(a, "3"); }),
       .answer = kNotFound,
       .want = "fetching acknowledgement: " + k404,
       .request = "GET /acknowledgement/3"},

      // Alerts: F, L, S.
      {.name = "fetch alert",
       .op = call([](API& a) { return FetchAlert(a, "/alert/9"); }),
       .request = "GET /alert/9"},
      {.name = "fetch alerts",
       .op = call([](API& a) { return FetchAlerts(a); }),
       .answer = {.body = "[]"},
       .request = "GET /alert"},
      {.name = "search alerts without query or filter",
       .op = call([](API& a) { return SearchAlerts(a, std::nullopt, SearchFilterType{}); }),
       .answer = {.body = "[]"},
       .request = "GET /alert"},
      {.name = "alert CID without identifier",
       .op = call([](API& a) { return FetchAlert(a, "/alert/"); }),
       .want = "invalid alert CID (/alert/)"},
      {.name = "alert search fails",
       .op = call([](API& a) { return SearchAlerts(a, "sev", std::nullopt); }),
       .answer = kNotFound,
       .want = "searching alerts: " + k404,
       .request = "GET /alert?search=sev"},
      {.name = "alert list does not decode",
       .op = call([](API& a) { return FetchAlerts(a); }),
       .answer = {.body = R"([{"_severity":"2"}])"},
       .want = "parsing alerts: json: cannot unmarshal string into field Alert._severity of "
               "type uint32",
       .request = "GET /alert"},

      // Annotations: every operation.
      {.name = "fetch annotation",
       .op = call([](API& a) { return FetchAnnotation(a, "5"); }),
       .request = "GET /annotation/5"},
      {.name = "fetch annotations",
       .op = call([](API& a) { return FetchAnnotations(a); }),
       .answer = {.body = "[]"},
       .request = "GET /annotation"},
      {.name = "create annotation",
       .op = call([](API& a) {
         // Unlike an acknowledgement, an annotation sends fields that were never set: empty
         // strings for category and description, 0 for start and stop, null for rel_metrics. Only
         // the CID is left out when empty.
         Annotation an;
         an.Title = "deploy";
         return CreateAnnotation(a, &an);
       }),
       .request = "POST /annotation",
       .sent = R"({"category":"","description":"","rel_metrics":null,"start":0,"stop":0,)"
               R"("title":"deploy"})",
       .log = R"(create annotation, sending JSON: {"category":"","description":"",)"
              R"("rel_metrics":null,"start":0,"stop":0,"title":"deploy"})"},
      {.name = "update annotation",
       .op = call([](API& a) {
         auto an = withCID<Annotation>("/annotation/5");
         return UpdateAnnotation(a, &an);
       }),
       .request = "PUT /annotation/5"},
      {.name = "delete annotation",
       .op = call([](API& a) {
         // Deleting by record and deleting by CID must give the same request. A 204 has no body,
         // so success here also shows that a delete doesn't insist on JSON in the answer.
         auto an = withCID<Annotation>("/annotation/5");
         return DeleteAnnotation(a, &an);
       }),
       .answer = {.status = 204},
       .request = "DELETE /annotation/5"},
      {.name = "delete annotation by CID",
       .op = call([](API& a) { return DeleteAnnotationByCID(a, "5"); }),
       .answer = {.status = 204},
       .request = "DELETE /annotation/5"},
      {.name = "search annotations",
       .op = call([](API& a) { return SearchAnnotations(a, "deploy", std::nullopt); }),
       .answer = {.body = "[]"},
       .request = "GET /annotation?search=deploy"},
      {.name = "update annotation with a bare identifier",
       .op = call([](API& a) {
         // The bare "5" that a fetch or a delete by CID would turn into "/annotation/5" is refused
         // in a record. The message shows it as given, with no path added.
         auto an = withCID<Annotation>("5");
         return UpdateAnnotation(a, &an);
       }),
       .want = "invalid annotation CID (5)"},
      {.name = "delete annotation without CID",
       .op = call([](API& a) { return DeleteAnnotationByCID(a, ""); }),
       .want = "invalid annotation CID (none)"},
      {.name = "annotation create fails",
       .op = call([](API& a) {
         // An empty annotation is still sent, so the error in this row is the server's answer and
         // not a local check.
         Annotation an;
         return CreateAnnotation(a, &an);
       }),
       .answer = kNotFound,
       .want = "creating annotation: " + k404,
       .request = "POST /annotation"},
      {.name = "annotation delete fails",
       .op = call([](API& a) { return DeleteAnnotationByCID(a, "5"); }),
       .answer = kNotFound,
       .want = "deleting annotation: " + k404,
       .request = "DELETE /annotation/5"},

      // Checks: F, L, S.
      {.name = "fetch check",
       .op = call([](API& a) { return FetchCheck(a, "10"); }),
       .request = "GET /check/10"},
      {.name = "fetch checks",
       .op = call([](API& a) { return FetchChecks(a); }),
       .answer = {.body = "[]"},
       .request = "GET /check"},
      {.name = "search checks",
       .op = call([](API& a) {
         // Slashes inside a value are percent-encoded, so "/cb/1" goes out as "%2Fcb%2F1". With no
         // query text there is no search parameter at all.
         return SearchChecks(a, std::nullopt, SearchFilterType{{"f__check_bundle", {"/cb/1"}}});
       }),
       .answer = {.body = "[]"},
       .request = "GET /check?f__check_bundle=%2Fcb%2F1"},
      // Begins with "/check", so it is taken as a path, and fails the pattern.
      {.name = "check bundle CID given for a check",
       .op = call([](API& a) { return FetchCheck(a, "/check_bundle/5"); }),
       .want = "invalid check CID (/check_bundle/5)"},
      {.name = "check not found",
       .op = call([](API& a) { return FetchCheck(a, "10"); }),
       .answer = kNotFound,
       .want = "fetching check: " + k404,
       .request = "GET /check/10"},

      // Dashboards: every operation; three labels keep their misspelling.
      {.name = "fetch dashboard",
       .op = call([](API& a) { return FetchDashboard(a, "8"); }),
       .request = "GET /dashboard/8"},
      {.name = "fetch dashboards",
       .op = call([](API& a) { return FetchDashboards(a); }),
       .answer = {.body = "[]"},
       .request = "GET /dashboard"},
      {.name = "create dashboard",
       .op = call([](API& a) {
         // A record with nothing set passes the client's own checks; only a null pointer counts as
         // an absent config.
         Dashboard d;
         return CreateDashboard(a, &d);
       }),
       .request = "POST /dashboard"},
      {.name = "update dashboard",
       .op = call([](API& a) {
         auto d = withCID<Dashboard>("/dashboard/8");
         return UpdateDashboard(a, &d);
       }),
       .request = "PUT /dashboard/8"},
      {.name = "delete dashboard",
       .op = call([](API& a) {
         // This and the by-CID row below get the default answer, 200 with "{}", so a delete
         // accepts a body as well as the bare 204 of the annotation rows.
         auto d = withCID<Dashboard>("/dashboard/8");
         return DeleteDashboard(a, &d);
       }),
       .request = "DELETE /dashboard/8"},
      {.name = "delete dashboard by CID",
       .op = call([](API& a) { return DeleteDashboardByCID(a, "/dashboard/8"); }),
       .request = "DELETE /dashboard/8"},
      {.name = "search dashboards",
       .op = call([](API& a) { return SearchDashboards(a, "ops", std::nullopt); }),
       .answer = {.body = "[]"},
       .request = "GET /dashboard?search=ops"},
      {.name = "dashboard without CID",
       .op = call([](API& a) { return FetchDashboard(a, std::nullopt); }),
       .want = "invalid dashboard CID (none)"},
      {.name = "dashboard fetch fails",
       .op = call([](API& a) { return FetchDashboard(a, "8"); }),
       .answer = kNotFound,
       .want = "fetching dashobard: " + k404,
       .request = "GET /dashboard/8"},
      {.name = "dashboard update fails",
       .op = call([](API& a) {
         // The misspelt labels belong to fetching one dashboard, updating one and decoding a
         // search. Creating, decoding one and decoding a list use the usual spelling, so the
         // labels are separate texts and a change to one doesn't carry over to the others.
         auto d = withCID<Dashboard>("/dashboard/8");
         return UpdateDashboard(a, &d);
       }),
       .answer = kNotFound,
       .want = "updating dashobard: " + k404,
       .request = "PUT /dashboard/8"},
      {.name = "dashboard search does not decode",
       .op = call([](API& a) { return SearchDashboards(a, "ops", std::nullopt); }),
       .answer = {.body = "{}"},
       .want = "parsing dashobards: json: cannot unmarshal object into value of type []Dashboard",
       .request = "GET /dashboard?search=ops"},
      {.name = "dashboard list does not decode",
       .op = call([](API& a) { return FetchDashboards(a); }),
       .answer = {.body = "{}"},
       .want = "parsing dashboards: json: cannot unmarshal object into value of type []Dashboard",
       .request = "GET /dashboard"},
      {.name = "dashboard does not decode",
       .op = call([](API& a) { return FetchDashboard(a, "8"); }),
       .answer = {.body = R"({"widgets":[{"settings":{"range_low":1.5}}]})"},
       .want = "parsing dashboard: json: cannot unmarshal number 1.5 into field "
               "Dashboard.widgets.settings.range_low of type int32",
       .request = "GET /dashboard/8"},
      {.name = "dashboard create fails",
       .op = call([](API& a) {
         Dashboard d;
         return CreateDashboard(a, &d);
       }),
       .answer = kNotFound,
       .want = "creating dashboard: " + k404,
       .request = "POST /dashboard"},

      // Maintenance windows: every operation on "/maintenance"; the fetch
      // label keeps its misspelling.
      {.name = "fetch maintenance window",
       .op = call([](API& a) { return FetchMaintenanceWindow(a, "2"); }),
       .request = "GET /maintenance/2"},
      {.name = "fetch maintenance windows",
       .op = call([](API& a) { return FetchMaintenanceWindows(a); }),
       .answer = {.body = "[]"},
       .request = "GET /maintenance"},
      {.name = "create maintenance window",
       .op = call([](API& a) {
         // Start appears in the JSON because it isn't zero. The update row below leaves it at its
         // default, and its logged body holds only "_cid".
         Maintenance m;
         m.Item = "/check/10";
         m.Start = 1;
         return CreateMaintenanceWindow(a, &m);
       }),
       .request = "POST /maintenance",
       .sent = R"({"item":"/check/10","start":1})",
       .log = R"(create maintenance window, sending JSON: {"item":"/check/10","start":1})"},
      {.name = "update maintenance window",
       .op = call([](API& a) {
         // The debug label puts the verb first, "update maintenance window", where
         // acknowledgements have it last, "acknowledgement update". The log comparison is exact,
         // so the two forms can't be swapped.
         auto m = withCID<Maintenance>("/maintenance/2");
         return UpdateMaintenanceWindow(a, &m);
       }),
       .request = "PUT /maintenance/2",
       .log = R"(update maintenance window, sending JSON: {"_cid":"/maintenance/2"})"},
      {.name = "delete maintenance window",
       .op = call([](API& a) {
         auto m = withCID<Maintenance>("/maintenance/2");
         return DeleteMaintenanceWindow(a, &m);
       }),
       .request = "DELETE /maintenance/2"},
      {.name = "delete maintenance window by CID",
       .op = call([](API& a) { return DeleteMaintenanceWindowByCID(a, "2"); }),
       .request = "DELETE /maintenance/2"},
      {.name = "search maintenance windows",
       .op = call([&](API& a) { return SearchMaintenanceWindows(a, std::nullopt, filter); }),
       .answer = {.body = "[]"},
       .request = "GET /maintenance?f=x&f=y"},
      {.name = "maintenance window without CID",
       .op = call([](API& a) { return FetchMaintenanceWindow(a, ""); }),
       .want = "invalid maintenance window CID (none)"},
      {.name = "maintenance window CID with a query",
       .op = call([](API& a) { return DeleteMaintenanceWindowByCID(a, "2?x=1"); }),
       .want = "invalid maintenance window CID (/maintenance/2?x=1)"},
      {.name = "delete absent maintenance window",
       .op = call([](API& a) { return DeleteMaintenanceWindow(a, nullptr); }),
       .want = "invalid maintenance window config (nil)"},
      {.name = "maintenance window fetch fails",
       .op = call([](API& a) { return FetchMaintenanceWindow(a, "2"); }),
       .answer = kNotFound,
       .want = "fetching maitenance window: " + k404,
       .request = "GET /maintenance/2"},
      {.name = "maintenance window list fails",
       .op = call([](API& a) { return FetchMaintenanceWindows(a); }),
       .answer = kNotFound,
       .want = "fetching maintenance windows: " + k404,
       .request = "GET /maintenance"},
      {.name = "maintenance window update fails",
       .op = call([](API& a) {
         auto m = withCID<Maintenance>("/maintenance/2");
         return UpdateMaintenanceWindow(a, &m);
       }),
       .answer = kNotFound,
       .want = "updating maintenance window: " + k404,
       .request = "PUT /maintenance/2"},

      // Metrics: F, L, U, S.
      {.name = "fetch metric",
       .op = call([](API& a) { return FetchMetric(a, "10_duration"); }),
       .request = "GET /metric/10_duration"},
      {.name = "fetch metrics",
       .op = call([](API& a) { return FetchMetrics(a); }),
       .answer = {.body = "[]"},
       .request = "GET /metric"},
      {.name = "update metric",
       .op = call([](API& a) {
         // Metric identifiers aren't limited to digits: "10_duration" has to pass the CID check
         // and reach the path unchanged.
         auto m = withCID<Metric>("/metric/10_duration");
         m.Units = "ms";
         return UpdateMetric(a, &m);
       }),
       .request = "PUT /metric/10_duration",
       .sent = R"({"_cid":"/metric/10_duration","units":"ms"})"},
      {.name = "search metrics",
       .op = call([](API& a) { return SearchMetrics(a, "duration", std::nullopt); }),
       .answer = {.body = "[]"},
       .request = "GET /metric?search=duration"},
      {.name = "metric CID of another family",
       .op = call([](API& a) {
         // Beginning with "/metric" isn't enough; the family name must be followed directly by a
         // slash, so "/metric_cluster/1" is refused before anything is sent.
         auto m = withCID<Metric>("/metric_cluster/1");
         return UpdateMetric(a, &m);
       }),
       .want = "invalid metric CID (/metric_cluster/1)"},
      {.name = "metric update fails",
       .op = call([](API& a) {
         auto m = withCID<Metric>("/metric/10_duration");
         return UpdateMetric(a, &m);
       }),
       .answer = kNotFound,
       .want = "updating metric: " + k404,
       .request = "PUT /metric/10_duration"},

      // Outlier reports: every operation.
      {.name = "fetch outlier report",
       .op = call([](API& a) { return FetchOutlierReport(a, "4"); }),
       .request = "GET /outlier_report/4"},
      {.name = "fetch outlier reports",
       .op = call([](API& a) { return FetchOutlierReports(a); }),
       .answer = {.body = "[]"},
       .request = "GET /outlier_report"},
      {.name = "create outlier report",
       .op = call([](API& a) {
         // The member MetricClusterCID is encoded under the shorter key "metric_cluster", and it
         // is the only key in the body when nothing else is set.
         OutlierReport r;
         r.MetricClusterCID = "/metric_cluster/6";
         return CreateOutlierReport(a, &r);
       }),
       .request = "POST /outlier_report",
       .sent = R"({"metric_cluster":"/metric_cluster/6"})"},
      {.name = "update outlier report",
       .op = call([](API& a) {
         auto r = withCID<OutlierReport>("/outlier_report/4");
         return UpdateOutlierReport(a, &r);
       }),
       .request = "PUT /outlier_report/4"},
      {.name = "delete outlier report",
       .op = call([](API& a) {
         auto r = withCID<OutlierReport>("/outlier_report/4");
         return DeleteOutlierReport(a, &r);
       }),
       .request = "DELETE /outlier_report/4"},
      {.name = "delete outlier report by CID",
       .op = call([](API& a) { return DeleteOutlierReportByCID(a, "4"); }),
       .request = "DELETE /outlier_report/4"},
      {.name = "search outlier reports",
       .op = call([](API& a) { return SearchOutlierReports(a, "web", std::nullopt); }),
       .answer = {.body = "[]"},
       .request = "GET /outlier_report?search=web"},
      {.name = "update absent outlier report",
       .op = call([](API& a) { return UpdateOutlierReport(a, nullptr); }),
       .want = "invalid outlier report config (nil)"},
      {.name = "outlier report search fails",
       .op = call([](API& a) { return SearchOutlierReports(a, "web", std::nullopt); }),
       .answer = kNotFound,
       .want = "searching outlier reports: " + k404,
       .request = "GET /outlier_report?search=web"},

      // Provision brokers: F, C, and an update that takes the CID apart.
      {.name = "fetch provision broker",
       .op = call([](API& a) { return FetchProvisionBroker(a, "abc"); }),
       .answer = {.body = R"({"_cid":"/provision_broker/abc"})"},
       .request = "GET /provision_broker/abc",
       .log = R"(fetch broker provision request, received JSON: {"_cid":"/provision_broker/abc"})"},
      {.name = "create provision broker",
       .op = call([](API& a) {
         // Name is encoded as "collector_name". This family's debug lines say "broker provision
         // request" while its error texts say "provision broker", so the two labels have to be
         // kept apart.
         ProvisionBroker b;
         b.Name = "edge-1";
         return CreateProvisionBroker(a, &b);
       }),
       .request = "POST /provision_broker",
       .sent = R"({"collector_name":"edge-1"})",
       .log = R"(create broker provision request, sending JSON: {"collector_name":"edge-1"})"},
      // The record's own CID plays no part in the path.
      {.name = "update provision broker",
       .op = call([](API& a) {
         // The two identifiers differ on purpose for the comparison: "abc" from the argument must
         // show up in the target and "other" from the record in the body, so mixing them up would
         // fail the row.
         auto b = withCID<ProvisionBroker>("/provision_broker/other");
         return UpdateProvisionBroker(a, "/provision_broker/abc", &b);
       }),
       .request = "PUT /provision_broker/abc",
       .sent = R"({"_cid":"/provision_broker/other"})",
       .log = R"(update broker provision request, sending JSON: )"
              R"({"_cid":"/provision_broker/other"})"},
      {.name = "update provision broker without CID",
       .op = call([](API& a) {
         // The record is usable here, so only the CID can be the cause. The next row passes
         // neither and still expects the CID message, which fixes the order: CID first, then
         // record.
         ProvisionBroker b;
         return UpdateProvisionBroker(a, std::nullopt, &b);
       }),
       .want = "invalid provision broker CID (none)"},
      {.name = "update provision broker with neither CID nor record",
       .op = call([](API& a) { return UpdateProvisionBroker(a, "", nullptr); }),
       .want = "invalid provision broker CID (none)"},
      {.name = "update absent provision broker",
       .op =
           call([](API& a) { return UpdateProvisionBroker(a, "/provision_broker/abc", nullptr); }),
       .want = "invalid provision broker config (nil)"},
      {.name = "update provision broker with a bare identifier",
       .op = call([](API& a) {
         // FetchProvisionBroker turns "abc" into "/provision_broker/abc", but the update wants the
         // full path even though it takes the CID as an argument.
         ProvisionBroker b;
         return UpdateProvisionBroker(a, "abc", &b);
       }),
       .want = "invalid provision broker CID (abc)"},
      {.name = "provision broker without CID",
       .op = call([](API& a) { return FetchProvisionBroker(a, std::nullopt); }),
       .want = "invalid provision broker CID (none)"},
      {.name = "create absent provision broker",
       .op = call([](API& a) { return CreateProvisionBroker(a, nullptr); }),
       .want = "invalid provision broker config (nil)"},
      {.name = "provision broker update fails",
       .op = call([](API& a) {
         ProvisionBroker b;
         return UpdateProvisionBroker(a, "/provision_broker/abc", &b);
       }),
       .answer = kNotFound,
       .want = "updating provision broker: " + k404,
       .request = "PUT /provision_broker/abc"},
      {.name = "provision broker does not decode",
       .op = call([](API& a) { return FetchProvisionBroker(a, "abc"); }),
       .answer = {.body = R"({"rebuild":"yes"})"},
       .want = "parsing provision broker: json: cannot unmarshal string into field "
               "ProvisionBroker.rebuild of type bool",
       .request = "GET /provision_broker/abc"},

      // Rule set groups: every operation; an update labels its encoding
      // failure, a create does not.
      {.name = "fetch rule set group",
       .op = call([](API& a) { return FetchRuleSetGroup(a, "1"); }),
       .request = "GET /rule_set_group/1"},
      {.name = "fetch rule set groups",
       .op = call([](API& a) { return FetchRuleSetGroups(a); }),
       .answer = {.body = "[]"},
       .request = "GET /rule_set_group"},
      {.name = "create rule set group",
       .op = call([](API& a) {
         // The collections contact_groups, formulas, rule_set_conditions and tags go out as null
         // when unset, while the empty CID is left out. Giving one of them a default value would
         // change this body.
         RuleSetGroup g;
         g.Name = "web";
         return CreateRuleSetGroup(a, &g);
       }),
       .request = "POST /rule_set_group",
       .sent = R"({"contact_groups":null,"formulas":null,"name":"web",)"
               R"("rule_set_conditions":null,"tags":null})"},
      {.name = "update rule set group",
       .op = call([](API& a) {
         auto g = withCID<RuleSetGroup>("/rule_set_group/1");
         return UpdateRuleSetGroup(a, &g);
       }),
       .request = "PUT /rule_set_group/1"},
      {.name = "delete rule set group",
       .op = call([](API& a) {
         auto g = withCID<RuleSetGroup>("/rule_set_group/1");
         return DeleteRuleSetGroup(a, &g);
       }),
       .request = "DELETE /rule_set_group/1"},
      {.name = "delete rule set group by CID",
       .op = call([](API& a) { return DeleteRuleSetGroupByCID(a, "1"); }),
       .request = "DELETE /rule_set_group/1"},
      {.name = "search rule set groups",
       .op = call([](API& a) { return SearchRuleSetGroups(a, "web", std::nullopt); }),
       .answer = {.body = "[]"},
       .request = "GET /rule_set_group?search=web"},
      {.name = "rule set group update that does not encode",
       .op = call([&](API& a) { return UpdateRuleSetGroup(a, &nanExpression); }),
       .want = "updating rule set group: json: unsupported value: NaN"},
      {.name = "rule set group create that does not encode",
       .op = call([&](API& a) { return CreateRuleSetGroup(a, &nanExpression); }),
       .want = "json: unsupported value: NaN"},
      {.name = "rule set group update fails",
       .op = call([](API& a) {
         auto g = withCID<RuleSetGroup>("/rule_set_group/1");
         return UpdateRuleSetGroup(a, &g);
       }),
       .answer = kNotFound,
       .want = "updating rule set group: " + k404,
       .request = "PUT /rule_set_group/1"},
      {.name = "rule set group path climbing out",
       .op = call([](API& a) { return DeleteRuleSetGroupByCID(a, "1/../../account/current"); }),
       .want = "invalid rule set group CID (/rule_set_group/1/../../account/current)"},
      {.name = "rule set group does not decode",
       .op = call([](API& a) { return FetchRuleSetGroup(a, "1"); }),
       .answer = {.body = R"({"contact_groups":{"6x":[]}})"},
       .want = R"(parsing rule set group: json: cannot unmarshal key "6x" into field )"
               R"(RuleSetGroup.contact_groups of type map[uint8][]string)",
       .request = "GET /rule_set_group/1"},
  };

  // Declared before the client, because its URL goes into the configuration and because locals are
  // destroyed in reverse order: the server is still there when the client goes away.
  test::ScriptedServer server;
  // Shared between the configuration and this test, which keeps its own pointer in order to
  // collect the lines after each call.
  auto logger = std::make_shared<LineLogger>();
  Config config;
  config.URL = server.url();
  config.TokenKey = "token";
  config.Log = logger;
  // Rows with a log line depend on debug output being on.
  config.Debug = true;
  // The result wraps a pointer to the API, hence (*api)-> for a method below and **api for the
  // reference that an operation takes.
  auto api = New(&config);
  // Has to be fatal: the following lines dereference the result, which is not allowed if creating
  // the client failed.
  ASSERT_TRUE(api) << api.error().text;
  (*api)->setSleeper([](std::chrono::nanoseconds) {});

  for (const auto& c : cases) {
    server.clearRequests();
    // Drops lines that the previous row wrote but didn't collect. Otherwise a leftover line could
    // satisfy this row's log check.
    logger->take();
    // A row that must not send gets no answer. One queued for it would stay unused and be served
    // to the next row that does send, putting every later answer out of step.
    if (!c.request.empty()) server.enqueue(c.answer);

    // Not fatal, so the request is still examined when the text differs, and later rows still run.
    // The row's name in the message is what identifies it.
    EXPECT_EQ(c.op(**api), c.want) << c.name;

    auto requests = server.requests();
    if (c.request.empty()) {
      EXPECT_TRUE(requests.empty()) << c.name << ": sent a request";
      continue;
    }
    // Exactly one request is allowed, so a repeated attempt fails the row too. The check also has
    // to come before requests[0] is read, and it skips the rest of the row rather than ending the
    // test.
    if (requests.size() != 1) {
      ADD_FAILURE() << c.name << ": " << requests.size() << " requests";
      continue;
    }
    // The target includes the query string as sent, so escaping and parameter order count: the
    // query "a b" with the filter must give "?f=x&f=y&search=a+b".
    EXPECT_EQ(requests[0].method + " " + requests[0].target, c.request) << c.name;
    if (!c.sent.empty()) {
      EXPECT_EQ(requests[0].body, c.sent) << c.name;
    }
    // Looks for the line anywhere among those logged, because a call may write others, such as the
    // received JSON, around it.
    if (!c.log.empty()) {
      EXPECT_THAT(logger->take(), ::testing::Contains(c.log)) << c.name;
    }
  }
}

}  // namespace
}  // namespace apiclient
