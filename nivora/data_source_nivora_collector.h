// The nivora_collector data source: reads one collector (the service calls it
// a broker) by its CID and exposes its name, type, position, tags and the
// details of each of its instances. It never changes anything.
#ifndef NIVORA_DATA_SOURCE_NIVORA_COLLECTOR_H_
#define NIVORA_DATA_SOURCE_NIVORA_COLLECTOR_H_

#include "apiclient/broker.h"
#include "base/error.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"

namespace nivora {

sdk::DataSource dataSourceNivoraCollector();

base::Status dataSourceNivoraCollectorRead(sdk::Data& d, const sdk::Context& meta);

// One `details` element per instance of the broker, in record order; a key
// whose rule does not hold is left out of its element.
sdk::Value::List collectorDetailsToState(const apiclient::Broker& b);

}  // namespace nivora

#endif  // NIVORA_DATA_SOURCE_NIVORA_COLLECTOR_H_
