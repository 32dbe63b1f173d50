// Dashboards: a grid of widgets (charts, gauges, status boards, text) with
// their sharing options.
#ifndef APICLIENT_DASHBOARD_H_
#define APICLIENT_DASHBOARD_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apiclient/api_types.h"
#include "apiclient/record_members.h"
#include "base/error.h"

namespace apiclient {

// The size of the grid. The record does not check it against the sizes of the widgets placed on
// it.
struct DashboardGridLayout {
  uint32_t Height = 0;
  uint32_t Width = 0;

  bool operator==(const DashboardGridLayout&) const = default;
};

// One way of sharing the dashboard outside the account.
struct DashboardAccessConfig {
  bool BlackDash = false;
  bool Enabled = false;
  bool Fullscreen = false;
  bool FullscreenHideTitle = false;
  std::string Nickname;
  bool ScaleText = false;
  std::string SharedID;
  uint32_t TextSize = 0;

  bool operator==(const DashboardAccessConfig&) const = default;
};

// FullscreenHideTitle, ScaleText and TextSize also exist in DashboardAccessConfig. The copies are
// independent: changing one here leaves every access configuration as it was.
struct DashboardOptions {
  std::optional<std::vector<DashboardAccessConfig>> AccessConfigs;
  bool FullscreenHideTitle = false;
  bool HideGrid = false;
  // A list of string lists whose inner lists may differ in length: {{"a", "b"}, {"c"}} is two
  // linkages, of two entries and one. Unset is again distinct from an empty outer list.
  std::optional<std::vector<std::vector<std::string>>> Linkages;
  bool ScaleText = false;
  uint32_t TextSize = 0;

  bool operator==(const DashboardOptions&) const = default;
};

// One series of a chart or text widget.
struct ChartTextWidgetDatapoint {
  std::string AccountID;
  uint32_t CheckID = 0;
  uint32_t ClusterID = 0;
  std::string ClusterTitle;
  std::string Label;
  // A second label beside Label, not a replacement for it. The two travel under keys that differ
  // only by an underscore, "_label" for this one and "label" for the other.
  std::string Label2;
  std::string Metric;
  std::string MetricType;
  bool NumericOnly = false;

  bool operator==(const ChartTextWidgetDatapoint&) const = default;
};

// Embedded by value in ChartWidgtDefinition, so a definition has a legend object even when nothing
// in it was set.
struct ChartWidgetDefinitionLegend {
  bool Show = false;
  std::string Type;

  bool operator==(const ChartWidgetDefinitionLegend&) const = default;
};

struct ChartWidgetWedgeLabels {
  bool OnChart = false;
  bool ToolTips = false;

  bool operator==(const ChartWidgetWedgeLabels&) const = default;
};

// Angle is text, not a number, so it is carried and compared as written: "90" and "90.0" are
// different values.
struct ChartWidgetWedgeValues {
  std::string Angle;
  std::string Color;
  bool Show = false;

  bool operator==(const ChartWidgetWedgeValues&) const = default;
};

// How a chart widget draws its series. (The type name is the service's.)
struct ChartWidgtDefinition {
  std::string Datasource;
  std::string Derive;
  bool DisableAutoformat = false;
  std::string Formula;
  ChartWidgetDefinitionLegend Legend;
  uint32_t Period = 0;
  bool PopOnHover = false;
  ChartWidgetWedgeLabels WedgeLabels;
  ChartWidgetWedgeValues WedgeValues;

  bool operator==(const ChartWidgtDefinition&) const = default;
};

// Two separate lists of text. The record does not enforce that Colors and Values have the same
// length, so code that walks them together must check both sizes.
struct ForecastGaugeWidgetThresholds {
  std::vector<std::string> Colors;
  bool Flip = false;
  std::vector<std::string> Values;

  bool operator==(const ForecastGaugeWidgetThresholds&) const = default;
};

struct StatusWidgetAgentStatusSettings {
  std::string Search;
  // Text, although the other members with a Show prefix are flags; an empty string is its unset
  // state.
  std::string ShowAgentTypes;
  bool ShowContact = false;
  bool ShowFeeds = false;
  bool ShowSetup = false;
  bool ShowSkew = false;
  bool ShowUpdates = false;

  bool operator==(const StatusWidgetAgentStatusSettings&) const = default;
};

struct StatusWidgetHostStatusSettings {
  std::string LayoutStyle;
  std::string Search;
  std::string SortBy;
  // Separate from the TagFilterSet directly in DashboardWidgetSettings. Both use the key
  // "tag_filter_set", but this one sits one level deeper, inside "host_status_settings".
  std::vector<std::string> TagFilterSet;

  bool operator==(const StatusWidgetHostStatusSettings&) const = default;
};

// The settings of every widget type in one record: each type fills the
// members it uses, and empty members are left out.
struct DashboardWidgetSettings {
  std::string AccountID;
  std::string Acknowledged;
  // Optional, like the other nested settings objects below, so that a widget without agent status
  // settings carries no such object at all. Test it before reading a member.
  std::optional<StatusWidgetAgentStatusSettings> AgentStatusSettings;
  std::string Algorithm;
  bool Autoformat = false;
  std::string BodyFormat;
  std::string ChartType;
  std::string CheckUUID;
  std::string Cleared;
  uint32_t ClusterID = 0;
  std::string ClusterName;
  std::vector<uint32_t> ContactGroups;
  std::string ContentType;
  std::vector<ChartTextWidgetDatapoint> Datapoints;
  std::string DateWindow;
  // Optional here, but once present it brings its legend and both wedge objects along, since those
  // are held by value.
  std::optional<ChartWidgtDefinition> Definition;
  std::string Dependents;
  bool DisableAutoformat = false;
  std::string Display;
  std::string Format;
  std::string Formula;
  std::string GraphUUID;
  bool HideXAxis = false;
  bool HideYAxis = false;
  std::optional<StatusWidgetHostStatusSettings> HostStatusSettings;
  bool KeyInline = false;
  std::string KeyLoc;
  uint32_t KeySize = 0;
  bool KeyWrap = false;
  std::string Label;
  std::string Layout;
  uint32_t Limit = 0;
  std::string Maintenance;
  std::string Markup;
  std::string MetricDisplayName;
  std::string MetricName;
  std::string MinAge;
  std::vector<uint32_t> OffHours;
  std::string OverlaySetID;
  uint32_t Period = 0;
  // Signed, so a range may lie below zero. Zero is also the unset value and is left out: a range
  // from -50 to 0 is written as range_low -50 with no range_high.
  int32_t RangeHigh = 0;
  int32_t RangeLow = 0;
  bool Realtime = false;
  std::string ResourceLimit;
  std::string ResourceUsage;
  std::string Search;
  std::string Severity;
  bool ShowFlags = false;
  std::string Size;
  std::vector<std::string> TagFilterSet;
  // A decimal such as 0.1 is rounded to the nearest float, and the comparison below is exact.
  // Compare it only with a value that went through the same rounding, or equal settings look
  // changed.
  float Threshold = 0;
  std::optional<ForecastGaugeWidgetThresholds> Thresholds;
  std::string TimeWindow;
  std::string Title;
  std::string TitleFormat;
  std::string Trend;
  // Not the same member as DashboardWidget::Type. Both are written as "type", this one inside
  // "settings" and the other on the widget itself, and nothing here keeps them in step.
  std::string Type;
  bool UseDefault = false;
  std::string ValueType;
  std::vector<std::string> WeekDays;

  // Members that a widget type does not use are compared as well, so a leftover value in one of
  // them makes two otherwise identical settings unequal.
  bool operator==(const DashboardWidgetSettings&) const = default;
};

// A widget's frame: its size, name and identity, with everything specific to its type in Settings.
// Settings is held by value, so it exists even for a widget that needs none.
struct DashboardWidget {
  bool Active = false;
  uint32_t Height = 0;
  std::string Name;
  std::string Origin;
  DashboardWidgetSettings Settings;
  std::string Type;
  std::string WidgetID;
  uint32_t Width = 0;

  bool operator==(const DashboardWidget&) const = default;
};

struct Dashboard {
  bool AccountDefault = false;
  bool Active = false;
  std::string CID;
  uint32_t Created = 0;
  std::string CreatedBy;
  DashboardGridLayout GridLayout;
  uint32_t LastModified = 0;
  DashboardOptions Options;
  bool Shared = false;
  std::string Title;
  std::string UUID;
  // Unset and an empty list are different states: a dashboard whose widgets were never given does
  // not compare equal to one that has an empty list of them.
  std::optional<std::vector<DashboardWidget>> Widgets;

  // CID, Created, LastModified and UUID count as well. To find out whether only the settings
  // differ, give both sides the same values for these members first.
  bool operator==(const Dashboard&) const = default;
};

// clang-format off
constexpr auto jsonRecord(const DashboardGridLayout*) {
  using R = DashboardGridLayout;
  // Each member needs an entry in its record's table. One added to the struct alone would still be
  // compared by operator== but would have no key in the JSON.
  return recordFields("DashboardGridLayout",
      field("height", &R::Height),
      field("width", &R::Width));
}

// As the return type is deduced, the body must be visible wherever the table is used, which is why
// these functions are defined in the header.
constexpr auto jsonRecord(const DashboardAccessConfig*) {
  using R = DashboardAccessConfig;
  // No entry has kOmitEmpty, so switching something off is stated openly: Enabled = false is
  // written as false instead of disappearing from the object.
  return recordFields("DashboardAccessConfig",
      field("black_dash", &R::BlackDash),
      field("enabled", &R::Enabled),
      field("fullscreen", &R::Fullscreen),
      field("fullscreen_hide_title", &R::FullscreenHideTitle),
      field("nickname", &R::Nickname),
      field("scale_text", &R::ScaleText),
      field("shared_id", &R::SharedID),
      field("text_size", &R::TextSize));
}

constexpr auto jsonRecord(const DashboardOptions*) {
  using R = DashboardOptions;
  // Written in full like the access configurations, so false flags and a TextSize of 0 appear in
  // the JSON as well.
  return recordFields("DashboardOptions",
      field("access_configs", &R::AccessConfigs),
      field("fullscreen_hide_title", &R::FullscreenHideTitle),
      field("hide_grid", &R::HideGrid),
      field("linkages", &R::Linkages),
      field("scale_text", &R::ScaleText),
      field("text_size", &R::TextSize));
}

constexpr auto jsonRecord(const ChartTextWidgetDatapoint*) {
  using R = ChartTextWidgetDatapoint;
  // Everything is optional on the wire: a datapoint with only Label and Metric set is written with
  // just those two keys. A CheckID or ClusterID of 0 counts as not set.
  return recordFields("ChartTextWidgetDatapoint",
      field("account_id", &R::AccountID, kOmitEmpty),
      field("_check_id", &R::CheckID, kOmitEmpty),
      field("cluster_id", &R::ClusterID, kOmitEmpty),
      field("_cluster_title", &R::ClusterTitle, kOmitEmpty),
      field("label", &R::Label, kOmitEmpty),
      field("_label", &R::Label2, kOmitEmpty),
      field("metric", &R::Metric, kOmitEmpty),
      field("_metric_type", &R::MetricType, kOmitEmpty),
      field("numeric_only", &R::NumericOnly, kOmitEmpty));
}

constexpr auto jsonRecord(const ChartWidgetDefinitionLegend*) {
  using R = ChartWidgetDefinitionLegend;
  // A hidden legend has no "show" key, because false is left out. With Type empty too, the legend
  // becomes an empty object.
  return recordFields("ChartWidgetDefinitionLegend",
      field("show", &R::Show, kOmitEmpty),
      field("type", &R::Type, kOmitEmpty));
}

constexpr auto jsonRecord(const ChartWidgetWedgeLabels*) {
  using R = ChartWidgetWedgeLabels;
  return recordFields("ChartWidgetWedgeLabels",
      field("on_chart", &R::OnChart, kOmitEmpty),
      field("tooltips", &R::ToolTips, kOmitEmpty));
}

constexpr auto jsonRecord(const ChartWidgetWedgeValues*) {
  using R = ChartWidgetWedgeValues;
  // The same omission applies here, so Show = false leaves no trace in the JSON and reads as
  // unset.
  return recordFields("ChartWidgetWedgeValues",
      field("angle", &R::Angle, kOmitEmpty),
      field("color", &R::Color, kOmitEmpty),
      field("show", &R::Show, kOmitEmpty));
}

constexpr auto jsonRecord(const ChartWidgtDefinition*) {
  using R = ChartWidgtDefinition;
  // The three nested objects lack kOmitEmpty and are written even when they hold nothing. A
  // default definition therefore becomes {"legend": {}, "wedge_labels": {}, "wedge_values": {}},
  // while its six plain members vanish.
  return recordFields("ChartWidgtDefinition",
      field("datasource", &R::Datasource, kOmitEmpty),
      field("derive", &R::Derive, kOmitEmpty),
      field("disable_autoformat", &R::DisableAutoformat, kOmitEmpty),
      field("formula", &R::Formula, kOmitEmpty),
      field("legend", &R::Legend),
      field("period", &R::Period, kOmitEmpty),
      field("pop_onhover", &R::PopOnHover, kOmitEmpty),
      field("wedge_labels", &R::WedgeLabels),
      field("wedge_values", &R::WedgeValues));
}

constexpr auto jsonRecord(const ForecastGaugeWidgetThresholds*) {
  using R = ForecastGaugeWidgetThresholds;
  // Flip is left out while false, so a default object writes no keys of its own.
  return recordFields("ForecastGaugeWidgetThresholds",
      field("colors", &R::Colors, kOmitEmpty),
      field("flip", &R::Flip, kOmitEmpty),
      field("values", &R::Values, kOmitEmpty));
}

constexpr auto jsonRecord(const StatusWidgetAgentStatusSettings*) {
  using R = StatusWidgetAgentStatusSettings;
  // The flags are sent only when true; the JSON cannot say that a part was switched off on
  // purpose, only that it was not switched on.
  return recordFields("StatusWidgetAgentStatusSettings",
      field("search", &R::Search, kOmitEmpty),
      field("show_agent_types", &R::ShowAgentTypes, kOmitEmpty),
      field("show_contact", &R::ShowContact, kOmitEmpty),
      field("show_feeds", &R::ShowFeeds, kOmitEmpty),
      field("show_setup", &R::ShowSetup, kOmitEmpty),
      field("show_skew", &R::ShowSkew, kOmitEmpty),
      field("show_updates", &R::ShowUpdates, kOmitEmpty));
}

constexpr auto jsonRecord(const StatusWidgetHostStatusSettings*) {
  using R = StatusWidgetHostStatusSettings;
  // Each empty member is dropped, an empty tag filter list included.
  return recordFields("StatusWidgetHostStatusSettings",
      field("layout_style", &R::LayoutStyle, kOmitEmpty),
      field("search", &R::Search, kOmitEmpty),
      field("sort_by", &R::SortBy, kOmitEmpty),
      field("tag_filter_set", &R::TagFilterSet, kOmitEmpty));
}

constexpr auto jsonRecord(const DashboardWidgetSettings*) {
  using R = DashboardWidgetSettings;
  // Every entry has kOmitEmpty, because one record serves all widget types: without it, each
  // widget would carry the keys of all the others. Some keys cannot be derived from the member
  // name, such as "graph_id" for GraphUUID, "hide_xaxis" for HideXAxis and "weekdays" for
  // WeekDays, so copy the key exactly when changing an entry.
  return recordFields("DashboardWidgetSettings",
      field("account_id", &R::AccountID, kOmitEmpty),
      field("acknowledged", &R::Acknowledged, kOmitEmpty),
      field("agent_status_settings", &R::AgentStatusSettings, kOmitEmpty),
      field("algorithm", &R::Algorithm, kOmitEmpty),
      field("autoformat", &R::Autoformat, kOmitEmpty),
      field("body_format", &R::BodyFormat, kOmitEmpty),
      field("chart_type", &R::ChartType, kOmitEmpty),
      field("check_uuid", &R::CheckUUID, kOmitEmpty),
      field("cleared", &R::Cleared, kOmitEmpty),
      field("cluster_id", &R::ClusterID, kOmitEmpty),
      field("cluster_name", &R::ClusterName, kOmitEmpty),
      field("contact_groups", &R::ContactGroups, kOmitEmpty),
      field("content_type", &R::ContentType, kOmitEmpty),
      field("datapoints", &R::Datapoints, kOmitEmpty),
      field("date_window", &R::DateWindow, kOmitEmpty),
      field("definition", &R::Definition, kOmitEmpty),
      field("dependents", &R::Dependents, kOmitEmpty),
      field("disable_autoformat", &R::DisableAutoformat, kOmitEmpty),
      field("display", &R::Display, kOmitEmpty),
      field("format", &R::Format, kOmitEmpty),
      field("formula", &R::Formula, kOmitEmpty),
      field("graph_id", &R::GraphUUID, kOmitEmpty),
      field("hide_xaxis", &R::HideXAxis, kOmitEmpty),
      field("hide_yaxis", &R::HideYAxis, kOmitEmpty),
      field("host_status_settings", &R::HostStatusSettings, kOmitEmpty),
      field("key_inline", &R::KeyInline, kOmitEmpty),
      field("key_loc", &R::KeyLoc, kOmitEmpty),
      field("key_size", &R::KeySize, kOmitEmpty),
      field("key_wrap", &R::KeyWrap, kOmitEmpty),
      field("label", &R::Label, kOmitEmpty),
      field("layout", &R::Layout, kOmitEmpty),
      field("limit", &R::Limit, kOmitEmpty),
      field("maintenance", &R::Maintenance, kOmitEmpty),
      field("markup", &R::Markup, kOmitEmpty),
      field("metric_display_name", &R::MetricDisplayName, kOmitEmpty),
      field("metric_name", &R::MetricName, kOmitEmpty),
      field("min_age", &R::MinAge, kOmitEmpty),
      field("off_hours", &R::OffHours, kOmitEmpty),
      field("overlay_set_id", &R::OverlaySetID, kOmitEmpty),
      field("period", &R::Period, kOmitEmpty),
      field("range_high", &R::RangeHigh, kOmitEmpty),
      field("range_low", &R::RangeLow, kOmitEmpty),
      field("realtime", &R::Realtime, kOmitEmpty),
      field("resource_limit", &R::ResourceLimit, kOmitEmpty),
      field("resource_usage", &R::ResourceUsage, kOmitEmpty),
      field("search", &R::Search, kOmitEmpty),
      field("severity", &R::Severity, kOmitEmpty),
      field("show_flags", &R::ShowFlags, kOmitEmpty),
      field("size", &R::Size, kOmitEmpty),
      field("tag_filter_set", &R::TagFilterSet, kOmitEmpty),
      field("threshold", &R::Threshold, kOmitEmpty),
      field("thresholds", &R::Thresholds, kOmitEmpty),
      field("time_window", &R::TimeWindow, kOmitEmpty),
      field("title", &R::Title, kOmitEmpty),
      field("title_format", &R::TitleFormat, kOmitEmpty),
      field("trend", &R::Trend, kOmitEmpty),
      field("type", &R::Type, kOmitEmpty),
      field("use_default", &R::UseDefault, kOmitEmpty),
      field("value_type", &R::ValueType, kOmitEmpty),
      field("weekdays", &R::WeekDays, kOmitEmpty));
}

constexpr auto jsonRecord(const DashboardWidget*) {
  using R = DashboardWidget;
  // In contrast to the settings, nothing is left out here. A default widget writes all eight keys,
  // with false, zeros and empty strings, and with "settings" as an empty object.
  return recordFields("DashboardWidget",
      field("active", &R::Active),
      field("height", &R::Height),
      field("name", &R::Name),
      field("origin", &R::Origin),
      field("settings", &R::Settings),
      field("type", &R::Type),
      field("widget_id", &R::WidgetID),
      field("width", &R::Width));
}

constexpr auto jsonRecord(const Dashboard*) {
  using R = Dashboard;
  // Mixed on purpose of the keys: those with a leading underscore are left out when empty, so a
  // newly built dashboard does not send a blank CID or a creation time of 0. The others are
  // written regardless, such as shared as false or an empty title.
  return recordFields("Dashboard",
      field("account_default", &R::AccountDefault),
      field("_active", &R::Active, kOmitEmpty),
      field("_cid", &R::CID, kOmitEmpty),
      field("_created", &R::Created, kOmitEmpty),
      field("_created_by", &R::CreatedBy, kOmitEmpty),
      field("grid_layout", &R::GridLayout),
      field("_last_modified", &R::LastModified, kOmitEmpty),
      field("options", &R::Options),
      field("shared", &R::Shared),
      field("title", &R::Title),
      field("_dashboard_uuid", &R::UUID, kOmitEmpty),
      field("widgets", &R::Widgets));
}
// clang-format on

base::Result<Dashboard> FetchDashboard(API& api, const CIDType& cid);
// Defined through the macro in dashboard.cpp, together with the operations below; a signature
// changed here must still match what the macro generates.
base::Result<std::vector<Dashboard>> FetchDashboards(API& api);
base::Result<Dashboard> CreateDashboard(API& api, const Dashboard* cfg);
base::Result<Dashboard> UpdateDashboard(API& api, const Dashboard* cfg);
// Takes the whole record, where DeleteDashboardByCID needs only the identifier. Both report
// failure through the Result, so look at its error before using the bool.
base::Result<bool> DeleteDashboard(API& api, const Dashboard* cfg);
base::Result<bool> DeleteDashboardByCID(API& api, const CIDType& cid);
// The two optionals are independent, and each must be passed explicitly since neither has a
// default; std::nullopt stands for one that is not wanted.
base::Result<std::vector<Dashboard>> SearchDashboards(
    API& api, const std::optional<SearchQueryType>& query,
    const std::optional<SearchFilterType>& filter);

}  // namespace apiclient

#endif  // APICLIENT_DASHBOARD_H_
