// Broker provisioning requests: how an operator registers a collector of
// their own with the service and has its certificate signed.
#ifndef APICLIENT_PROVISION_BROKER_H_
#define APICLIENT_PROVISION_BROKER_H_

#include <string>
#include <vector>

#include "apiclient/api_types.h"
#include "apiclient/record_members.h"
#include "base/error.h"

namespace apiclient {

// A relay through which the service reaches the broker.
struct BrokerRelay {
  std::string CN;
  std::string Host;
  std::string Port;

  bool operator==(const BrokerRelay&) const = default;
};

struct ProvisionBroker {
  std::string Cert;
  std::string CID;
  std::string CSR;
  std::string ExternalHost;
  std::string ExternalPort;
  std::string IPAddress;
  std::string Latitude;
  std::string Longitude;
  std::string Name;
  std::string Port;
  bool PreferReverseConnection = false;
  bool Rebuild = false;
  std::vector<BrokerRelay> Relays;
  std::vector<std::string> Tags;

  bool operator==(const ProvisionBroker&) const = default;
};

// clang-format off
constexpr auto jsonRecord(const BrokerRelay*) {
  using R = BrokerRelay;
  return recordFields("BrokerRelay",
      field("cn", &R::CN, kOmitEmpty),
      field("host", &R::Host, kOmitEmpty),
      field("port", &R::Port, kOmitEmpty));
}

constexpr auto jsonRecord(const ProvisionBroker*) {
  using R = ProvisionBroker;
  return recordFields("ProvisionBroker",
      field("_cert", &R::Cert, kOmitEmpty),
      field("_cid", &R::CID, kOmitEmpty),
      field("_csr", &R::CSR, kOmitEmpty),
      field("external_host", &R::ExternalHost, kOmitEmpty),
      field("external_port", &R::ExternalPort, kOmitEmpty),
      field("ipaddress", &R::IPAddress, kOmitEmpty),
      field("latitude", &R::Latitude, kOmitEmpty),
      field("longitude", &R::Longitude, kOmitEmpty),
      field("collector_name", &R::Name, kOmitEmpty),
      field("port", &R::Port, kOmitEmpty),
      field("prefer_reverse_connection", &R::PreferReverseConnection, kOmitEmpty),
      field("rebuild", &R::Rebuild, kOmitEmpty),
      field("_relays", &R::Relays, kOmitEmpty),
      field("tags", &R::Tags, kOmitEmpty));
}
// clang-format on

base::Result<ProvisionBroker> FetchProvisionBroker(API& api, const CIDType& cid);
base::Result<ProvisionBroker> CreateProvisionBroker(API& api, const ProvisionBroker* cfg);
// The request's CID comes apart from the record and is used unchanged.
base::Result<ProvisionBroker> UpdateProvisionBroker(API& api, const CIDType& cid,
                                                    const ProvisionBroker* cfg);

}  // namespace apiclient

#endif  // APICLIENT_PROVISION_BROKER_H_
