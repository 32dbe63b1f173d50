// The collectors (brokers) that the simulator serves.
#ifndef SIM_COLLECTORS_H_
#define SIM_COLLECTORS_H_

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace sim {

// Three collectors as the service describes them: two public regions and a
// clustered enterprise collector of two instances.
std::vector<nlohmann::json> defaultCollectors();

// Reads a JSON list of broker records. A record without "_cid" gets
// "/broker/<position>" (counting from 1).
base::Result<std::vector<nlohmann::json>> loadCollectors(const std::string& path);

}  // namespace sim

#endif  // SIM_COLLECTORS_H_
