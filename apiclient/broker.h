// Brokers: the service's collectors that run checks.
#ifndef APICLIENT_BROKER_H_
#define APICLIENT_BROKER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apiclient/api_types.h"
#include "apiclient/record_members.h"
#include "base/error.h"

namespace apiclient {

// One instance of a broker.
struct BrokerDetail {
  std::optional<std::string> ClusterIP;
  std::string CN;
  std::optional<std::string> ExternalHost;
  // Sixteen bits cover the TCP port range up to 65535. A missing value cannot be told from 0 here,
  // while Port uses nullopt for that.
  uint16_t ExternalPort = 0;
  std::optional<std::string> IP;
  uint32_t MinVer = 0;
  std::optional<std::vector<std::string>> Modules;
  std::optional<uint16_t> Port;
  std::optional<std::string> Skew;
  std::string Status;
  // Check for a value before comparing with MinVer. An empty std::optional orders below every
  // number, so Version < MinVer is also true when no version is known.
  std::optional<uint32_t> Version;

  bool operator==(const BrokerDetail&) const = default;
};

struct Broker {
  std::string CID;
  // May be nullopt as well as empty, so test it before looping over the instances.
  std::optional<std::vector<BrokerDetail>> Details;
  // Coordinates are held as text and need parsing before arithmetic.
  std::optional<std::string> Latitude;
  std::optional<std::string> Longitude;
  std::string Name;
  std::optional<std::vector<std::string>> Tags;
  std::string Type;

  // Reaches into Details and so depends on BrokerDetail having its own operator==.
  bool operator==(const Broker&) const = default;
};

// clang-format off
constexpr auto jsonRecord(const BrokerDetail*) {
  using R = BrokerDetail;
  // Two keys are far from their member names: IP is "ipaddress" and MinVer is
  // "minimum_version_required".
  return recordFields("BrokerDetail",
      field("cluster_ip", &R::ClusterIP),
      field("cn", &R::CN),
      field("external_host", &R::ExternalHost),
      field("external_port", &R::ExternalPort),
      field("ipaddress", &R::IP),
      field("minimum_version_required", &R::MinVer),
      field("modules", &R::Modules),
      field("port", &R::Port),
      field("skew", &R::Skew),
      field("status", &R::Status),
      field("version", &R::Version));
}

constexpr auto jsonRecord(const Broker*) {
  using R = Broker;
  // No field is marked kOmitEmpty, here or in BrokerDetail, unlike the alert record, which marks
  // all of its fields.
  return recordFields("Broker",
      field("_cid", &R::CID),
      field("_details", &R::Details),
      field("_latitude", &R::Latitude),
      field("_longitude", &R::Longitude),
      field("_name", &R::Name),
      field("_tags", &R::Tags),
      field("_type", &R::Type));
}
// clang-format on

// A body that is the JSON null gives no broker and no error.
base::Result<std::optional<Broker>> FetchBroker(API& api, const CIDType& cid);
// The elements are plain Broker values, so unlike the result of FetchBroker they need no test for
// absence.
base::Result<std::vector<Broker>> FetchBrokers(API& api);
base::Result<std::vector<Broker>> SearchBrokers(API& api,
                                                const std::optional<SearchQueryType>& query,
                                                const std::optional<SearchFilterType>& filter);

}  // namespace apiclient

#endif  // APICLIENT_BROKER_H_
