// The cloudwatch check type: the collector pulls metrics from Amazon
// CloudWatch with an AWS key pair, a namespace, metric names and dimensions.
// What a read cannot take only reaches the log.
#include <string>

#include "apiclient/config/consts.h"
#include "base/format.h"
#include "nivora/check_type.h"
#include "nivora/validators.h"

namespace nivora {
namespace {

namespace cfg = apiclient::config;

// The service keeps the metric names joined with ",", so a name holding one
// would come back as two names and the plan would never settle.
sdk::ValidateResult validateMetricNameHasNoComma(const sdk::Value& value, std::string_view path) {
  sdk::ValidateResult r;
  if (value.isString() && value.asString().find(',') != std::string::npos) {
    r.errors.push_back(base::Error(base::format(
        "Invalid %s name specified (%q): the service stores the names joined with \",\", so a "
        "name must not hold one",
        path, value.asString())));
  }
  return r;
}

// A key of the AWS key pair: sensitive, required, defaulting from the
// environment (an empty or unset variable counts as missing).
sdk::Attribute awsKey(const char* attr, const char* variable) {
  return {.type = sdk::Type::kString,
          .required = true,
          .sensitive = true,
          .default_value = {},
          .env_default = {{variable}, sdk::Value("")},
          .validate = validateRegexp(attr, "[\\S]+")};
}

}  // namespace

const checkType& checkTypeCloudWatch() {
  static const checkType type({
      .block = "cloudwatch",
      .api_type = "cloudwatch",
      .description = "CloudWatch check configuration",
      .hash_name = "hashCheckCloudWatch",
      .fields =
          {
              {.attr = "api_key",
               .key = cfg::APIKey,
               .schema = awsKey("api_key", "AWS_ACCESS_KEY_ID"),
               .description = "The AWS API Key"},
              {.attr = "api_secret",
               .key = cfg::APISecret,
               .schema = awsKey("api_secret", "AWS_SECRET_ACCESS_KEY"),
               .description = "The AWS API Secret"},
              // Every config key longer than the prefix is taken by this
              // field's read, so "cloudwatch_metrics" and "granularity" are
              // accounted for here too.
              {.attr = "dimmensions",
               .key = cfg::DimPrefix,
               .form = checkForm::kPrefixed,
               .schema = {.type = sdk::Type::kMap,
                          .elem = sdk::Type::kString,
                          .required = true,
                          .validate = validateCheckCloudWatchDimmensions},
               .description = "The dimensions to query for the metric",
               .hash = checkHashForm::kNames},
              {.attr = "metric",
               .key = cfg::CloudwatchMetrics,
               .form = checkForm::kJoined,
               .schema = {.type = sdk::Type::kSet,
                          .elem = sdk::Type::kString,
                          .required = true,
                          .validate = validateFuncs({validateRegexp("metric", "^([\\S]+)$"),
                                                     validateMetricNameHasNoComma}),
                          .min_items = 1},
               .description = "One or more CloudWatch Metric attributes"},
              {.attr = "namespace",
               .key = cfg::Namespace,
               .schema = {.type = sdk::Type::kString,
                          .required = true,
                          .validate = validateRegexp("namespace", ".+")},
               .description = "The namespace to pull telemetry from"},
              {.attr = "url",
               .key = cfg::URL,
               .schema = {.type = sdk::Type::kString,
                          .required = true,
                          .validate = validateHTTPURL("url", urlRequireScheme)},
               .description =
                   "The URL including schema and hostname for the Cloudwatch monitoring server. "
                   "This value will be used to specify the region - for example, to pull from "
                   "us-east-1, the URL would be https://monitoring.us-east-1.amazonaws.com."},
              {.attr = "version",
               .key = cfg::Version,
               .schema = {.type = sdk::Type::kString,
                          .optional = true,
                          .default_value = sdk::Value("2010-08-01"),
                          .validate = validateRegexp("version", "^[\\d]{4}-[\\d]{2}-[\\d]{2}$")},
               .description = "The version of the Cloudwatch API to use."},
          },
      .leftovers = checkLeftovers::kLogged,
  });
  return type;
}

}  // namespace nivora
