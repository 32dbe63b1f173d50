/*
 * Supplies the broker records that the simulator starts from, as one JSON value per collector.
 * They come either from the text built in below or from a file that the caller names. The two
 * functions are independent and keep no state, so each call parses or reads its source afresh and
 * the caller owns the result.
 */
#include "sim/collectors.h"

#include "base/format.h"
#include "sim/state_file.h"

namespace sim {
namespace {

// Kept as JSON text so that it reads like a service answer.
constexpr const char* kDefaultCollectors = R"json([
{
  "_cid": "/broker/1",
  "_name": "Ashburn, VA, US",
  "_type": "public",
  "_latitude": "39.0437",
  "_longitude": "-77.4875",
  "_tags": ["region:us-east", "provider:nivora"],
  "_details": [{
    "cn": "ashburn-1.collectors.sim.nivora.test",
    "cluster_ip": null,
    "external_host": "ashburn-1.collectors.sim.nivora.test",
    "external_port": 43200,
    "ipaddress": "127.0.1.1",
    "minimum_version_required": 1700000000,
    "modules": ["cloudwatch", "http", "httptrap", "json", "mysql", "ping_icmp", "postgres",
                "quelm", "statsd", "tcp", "tessaly"],
    "port": 43200,
    "skew": null,
    "status": "active",
    "version": 1716422400
  }]
},
{
  "_cid": "/broker/2",
  "_name": "San Jose, CA, US",
  "_type": "public",
  "_latitude": "37.3382",
  "_longitude": "-121.8863",
  "_tags": ["region:us-west", "provider:nivora"],
  "_details": [{
    "cn": "sanjose-1.collectors.sim.nivora.test",
    "cluster_ip": null,
    "external_host": "sanjose-1.collectors.sim.nivora.test",
    "external_port": 43200,
    "ipaddress": "127.0.1.2",
    "minimum_version_required": 1700000000,
    "modules": ["cloudwatch", "http", "httptrap", "json", "mysql", "ping_icmp", "postgres",
                "quelm", "statsd", "tcp", "tessaly"],
    "port": 43200,
    "skew": null,
    "status": "active",
    "version": 1716422400
  }]
},
{
  "_cid": "/broker/3",
  "_name": "sim-enterprise",
  "_type": "enterprise",
  "_latitude": null,
  "_longitude": null,
  "_tags": ["datacenter:local", "env:test"],
  "_details": [{
    "cn": "enterprise-a.local",
    "cluster_ip": "127.0.2.1",
    "external_host": "enterprise.collectors.sim.nivora.test",
    "external_port": 43201,
    "ipaddress": "127.0.2.10",
    "minimum_version_required": 1700000000,
    "modules": ["http", "httptrap", "json", "ping_icmp", "statsd", "tcp"],
    "port": 43201,
    "skew": "0.000120",
    "status": "active",
    "version": 1716422400
  }, {
    "cn": "enterprise-b.local",
    "cluster_ip": "127.0.2.1",
    "external_host": null,
    "external_port": 0,
    "ipaddress": "127.0.2.11",
    "minimum_version_required": 1700000000,
    "modules": ["http", "httptrap", "json", "ping_icmp", "statsd", "tcp"],
    "port": 43201,
    "skew": null,
    "status": "unprovisioned",
    "version": null
  }]
}
])json";

}  // namespace

// Returns fresh copies on every call, so a caller may change its records without affecting a later
// call.
std::vector<nlohmann::json> defaultCollectors() {
  // The parse has no error branch: nlohmann::json throws on malformed text, so an edit of the
  // constant that breaks its JSON shows up only when this runs.
  nlohmann::json list = nlohmann::json::parse(kDefaultCollectors);
  // Iterating a JSON array yields its elements, so the outer list is dropped and the order kept:
  // "/broker/1" lands at index 0 and "/broker/3" at index 2.
  return std::vector<nlohmann::json>(list.begin(), list.end());
}

// The loader's Result is passed on unchanged, so the caller has to check for an error before using
// the records.
base::Result<std::vector<nlohmann::json>> loadCollectors(const std::string& path) {
  // The prefix has the form of the built-in "_cid" values, so a second record without one becomes
  // "/broker/2".
  return loadRecordList(path, "collectors", "broker", "/broker/");
}

}  // namespace sim
