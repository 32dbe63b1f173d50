#include "host/planner.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "base/format.h"
#include "host/provider.h"
#include "host/reference.h"
#include "host/walker.h"

namespace host {
namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The planned state of an answer, and what forces a replacement.
bool readPlanAnswer(Session& session, const Change& change, const Answer& answer,
                    std::string& planned, std::vector<std::string>* forces) {
  const std::string* state = answer.state("planned_state");
  if (state == nullptr || !state->starts_with('{')) {
    session.console().error(change.address.text() + ": the plug-in's plan holds no planned state");
    return false;
  }
  planned = *state;
  if (forces != nullptr) {
    forces->clear();
    if (auto paths = answer.result.find("requires_replace");
        paths != answer.result.end() && paths->is_array()) {
      for (const auto& path : *paths)
        forces->push_back(attributePathText(path));
    }
  }
  return true;
}

bool requestPlan(Session& session, const Change& change, const std::string& prior, Answer& answer) {
  return session.request(change.address.text(), "PlanResourceChange",
                         objectText({{"type", compact(change.address.type)},
                                     {"prior_state", prior},
                                     {"config", change.config}}),
                         answer);
}

// Reads a data source whose configuration is known, holding a service slot
// for the request; its state as compact text.
base::Result<std::string> readDataSource(Session& session, const Address& address,
                                         const std::string& config) {
  const std::string name = address.text();
  session.console().out(name + ": Reading...");
  const auto start = std::chrono::steady_clock::now();
  Answer answer;
  {
    ServiceSlot slot = session.serviceSlot();
    auto reading = session.ticker().track(name, "reading");
    if (!session.request(name, "ReadDataSource",
                         objectText({{"type", compact(address.type)}, {"config", config}}),
                         answer)) {
      return base::fail("read failed");
    }
  }
  const std::string* read = answer.state("state");
  if (read == nullptr || !read->starts_with('{')) {
    session.console().error(name + ": the plug-in's read answer holds no state");
    return base::fail("no state");
  }
  session.console().out(base::format("%s: Read complete after %s [id=%s]", name,
                                     elapsedText(secondsSince(start)), idOfText(*read)));
  return *read;
}

}  // namespace

bool planResource(Session& session, Change& change) {
  const bool replaceTainted = change.prior && change.prior->tainted;
  Answer answer;
  const std::string prior = change.prior && !replaceTainted ? change.prior->attributes : "null";
  if (!requestPlan(session, change, prior, answer) ||
      !readPlanAnswer(session, change, answer, change.planned, &change.forces)) {
    return false;
  }
  if (!change.prior) {
    change.action = Action::kCreate;
    return true;
  }
  if (replaceTainted) {
    change.action = Action::kReplace;
    change.tainted = true;
    change.forces.clear();
    return true;
  }
  // The texts are alike when nothing changed (both are written by the same
  // library); only when they differ are the values compared.
  if (change.planned == change.prior->attributes ||
      parseText(change.planned) == change.prior->values()) {
    change.action = Action::kNoop;
    return true;
  }
  if (change.forces.empty()) {
    change.action = Action::kUpdate;
    return true;
  }
  // A replacement creates anew: plan it as a create, so that what the
  // service sets shows as known after apply.
  change.action = Action::kReplace;
  Answer create;
  return requestPlan(session, change, "null", create) &&
         readPlanAnswer(session, change, create, change.planned, nullptr);
}

bool planDeclaration(Session& session, State& state, PlanOutcome& outcome) {
  const auto& objects = session.declaration().objects;
  // Nodes: the declared objects in dependency order, then the resources
  // that only the state holds (to be destroyed); with -target, only those
  // selected (a selection holds what each of its objects depends on).
  std::vector<std::string> order;
  for (const auto& address : session.order()) {
    if (session.selected(address)) order.push_back(address);
  }
  std::vector<std::string> nodes = order;
  for (const auto& [address, _] : state.resources) {
    if (!objects.contains(address) && session.selected(address)) nodes.push_back(address);
  }
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < order.size(); ++i)
    index[order[i]] = i;
  std::vector<std::vector<size_t>> dependencies(nodes.size());
  for (size_t i = 0; i < order.size(); ++i) {
    for (const auto& d : session.graph().at(order[i]))
      dependencies[i].push_back(index.at(d));
  }

  std::mutex mu;
  std::map<std::string, std::string> values;  // guarded by mu: what references see
  // A recorded resource's change holds it as refreshed (no prior when its
  // object is gone); the state takes it from there once every plan is made.
  std::vector<Change> changes(nodes.size());
  auto resolver = [&](const Reference& ref) -> base::Result<Json> {
    std::lock_guard lock(mu);
    auto it = values.find(ref.target.text());
    if (it == values.end()) return unknownValue();
    return lookupAttribute(parseText(it->second), ref);
  };

  // The walk is as wide as the processor: planning is the plug-in's own
  // work, while refreshes and reads take one of -parallelism service slots.
  WalkOptions walk;
  walk.parallelism = session.localParallelism();
  walk.stop_requested = [&] { return session.interrupted(); };
  walk.run = [&](size_t i) -> base::Status {
    const std::string& address = nodes[i];
    Change& change = changes[i];
    auto recorded = state.resources.find(address);
    if (recorded != state.resources.end()) {
      if (!session.options().refresh) {
        change.prior = recorded->second;
      } else if (!session.refreshOne(recorded->second, change.prior)) {
        return base::fail("refresh failed");
      }
    }
    if (i >= order.size()) {  // recorded, not declared: destroyed if it still exists
      if (change.prior) {
        change.address = change.prior->address;
        change.action = Action::kDelete;
        change.dependencies = change.prior->dependencies;
      }
      return {};
    }
    const Declared& object = objects.at(address);
    change.address = object.address;
    change.hidden = object.sensitive;
    const auto& deps = session.graph().at(address);
    change.dependencies.assign(deps.begin(), deps.end());
    // Most configurations refer to nothing: they are sent as declared, not
    // copied first.
    const bool plain = !mayHoldReference(object.config);
    auto resolved = plain ? base::Result<Json>() : resolveReferences(object.config, resolver);
    if (!resolved) {
      session.console().error(address + ": " + resolved.error().text);
      return base::fail("unresolved");
    }
    const Json& config = plain ? object.config : *resolved;
    change.deferred = containsUnknown(config);
    change.config = compact(config);
    if (object.address.data) {
      if (change.deferred) {
        change.action = Action::kRead;
        std::lock_guard lock(mu);
        values[address] = compact(unknownValue());
        return {};
      }
      base::Result<std::string> read = readDataSource(session, object.address, change.config);
      if (!read) return base::fail(read.error());
      std::lock_guard lock(mu);
      values[address] = *read;
      outcome.data[address] = std::move(*read);
      return {};
    }
    if (!change.prior && state.pending.contains(address)) change.held = true;
    if (!planResource(session, change)) return base::fail("plan failed");
    if (!session.referenced(address)) return {};
    std::string known =
        change.action == Action::kNoop ? change.prior->attributes : plannedTextWithUnknowns(change);
    std::lock_guard lock(mu);
    values[address] = std::move(known);
    return {};
  };
  auto result = host::walk(dependencies, walk);
  if (!result.errors.empty() || result.stopped) {
    if (result.stopped) session.console().error("interrupted");
    return false;
  }

  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!state.resources.contains(nodes[i])) continue;
    if (changes[i].prior) {
      state.resources[nodes[i]] = *changes[i].prior;
    } else {
      state.resources.erase(nodes[i]);
    }
  }
  outcome.changes.clear();
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Change& c = changes[i];
    if (i >= order.size() && c.action != Action::kDelete) continue;  // gone already
    if (nodes[i].starts_with("data.") && c.action != Action::kRead) continue;
    outcome.changes.push_back(std::move(changes[i]));
  }
  std::sort(outcome.changes.begin(), outcome.changes.end(),
            [](const Change& a, const Change& b) { return a.address < b.address; });
  return true;
}

std::vector<Change> planDestroy(const State& state) {
  std::vector<Change> changes;
  for (const auto& [_, r] : state.resources) {
    Change change;
    change.address = r.address;
    change.action = Action::kDelete;
    change.prior = r;
    change.dependencies = r.dependencies;
    changes.push_back(std::move(change));
  }
  return changes;
}

}  // namespace host
