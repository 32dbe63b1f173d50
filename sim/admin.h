// Test control under "/_sim/", for loopback clients only (no token):
//   GET    /_sim/journal       the requests that reached the API (token masked)
//   DELETE /_sim/journal       forget them
//   GET    /_sim/faults        the fault rules, with what is left of their counts
//   POST   /_sim/faults        add a rule (an object) or several (an array)
//   DELETE /_sim/faults[/ID]   remove every rule, or one
//   POST   /_sim/reset         drop every object, the journal and the fault rules
//   GET    /_sim/dump          every stored object, as the state file holds them
//   GET    /_sim/objects/<kind>/<n>  the stored bytes of that CID ("check_bundle/3")
//   PUT    /_sim/objects/<kind>/<n>  stage an object: any JSON body becomes the
//                                    stored bytes of that CID exactly, created or replaced
#ifndef SIM_ADMIN_H_
#define SIM_ADMIN_H_

#include <string>
#include <string_view>

#include "sim/faults.h"
#include "sim/journal.h"
#include "sim/store.h"

namespace sim {

bool isAdminPath(std::string_view path);

struct AdminRequest {
  std::string_view method;
  std::string_view path;
  std::string_view remote_addr;
  std::string_view body;
};

struct AdminState {
  Store& store;
  Journal& journal;
  Faults& faults;
};

struct AdminReply {
  int status = 200;
  std::string body;
};

AdminReply serveAdmin(const AdminRequest& request, const AdminState& state);

}  // namespace sim

#endif  // SIM_ADMIN_H_
