// Runs the nodes of a dependency graph on a pool of workers: a node starts
// once every node it depends on has succeeded, up to a number at once. After
// an error the walk either stops (the nodes under way finish and no new one
// starts) or, where keep_going says so, goes on with every node that does not
// depend on a failed one; a requested stop always ends it.
#ifndef HOST_WALKER_H_
#define HOST_WALKER_H_

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "base/error.h"

namespace host {

struct WalkOptions {
  int parallelism = 10;
  // Nodes admitted ahead of a free worker: admit() runs for each before it
  // starts, early enough that slow preparation (a state write) overlaps the
  // work of others.
  size_t lookahead = 0;
  std::function<void(size_t node)> admit;
  // Called for an admitted node that will not run after all.
  std::function<void(size_t node)> abandon;
  std::function<base::Status(size_t node)> run;
  // Polled before each start; true stops the walk as an error would.
  std::function<bool()> stop_requested;
  // Asked after each failure: true goes on with the nodes that do not depend
  // on a failed one. Unset, the first failure stops the walk.
  std::function<bool()> keep_going;
};

struct WalkResult {
  std::vector<std::pair<size_t, base::Error>> errors;  // in the order they happened
  std::vector<size_t> not_run;                         // in node order
  // Nodes not run because a node they depend on (directly or through
  // others) failed, each with that failed node; in node order.
  std::vector<std::pair<size_t, size_t>> skipped;
  bool stopped = false;  // stop_requested said so
};

// dependencies[i] holds the nodes that node i waits for.
WalkResult walk(const std::vector<std::vector<size_t>>& dependencies, const WalkOptions& options);

}  // namespace host

#endif  // HOST_WALKER_H_
