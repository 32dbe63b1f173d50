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

Json priorJson(const Change& change) {
  return change.prior ? change.prior->attributes : Json();
}

bool readPlanAnswer(Session& session, const Change& change, const Answer& answer, Json& planned,
                    std::vector<std::string>* forces) {
  auto state = answer.result.find("planned_state");
  if (state == answer.result.end() || !state->is_object()) {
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

}  // namespace

bool planResource(Session& session, Change& change) {
  const std::string address = change.address.text();
  const bool replaceTainted = change.prior && change.prior->tainted;
  Answer answer;
  const Json prior = replaceTainted ? Json() : priorJson(change);
  if (!session.request(
          address, "PlanResourceChange",
          {{"type", change.address.type}, {"prior_state", prior}, {"config", change.config}},
          answer) ||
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
  if (change.planned == change.prior->attributes) {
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
  return session.request(
             address, "PlanResourceChange",
             {{"type", change.address.type}, {"prior_state", nullptr}, {"config", change.config}},
             create) &&
         readPlanAnswer(session, change, create, change.planned, nullptr);
}

bool planDeclaration(Session& session, const State& state, PlanOutcome& outcome) {
  const auto& order = session.order();
  const auto& objects = session.declaration().objects;
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < order.size(); ++i)
    index[order[i]] = i;
  std::vector<std::vector<size_t>> dependencies(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    for (const auto& d : session.graph().at(order[i]))
      dependencies[i].push_back(index.at(d));
  }

  std::mutex mu;
  std::map<std::string, Json> values;  // guarded by mu: what references see
  std::vector<Change> changes(order.size());
  auto resolver = [&](const Reference& ref) -> base::Result<Json> {
    std::lock_guard lock(mu);
    auto it = values.find(ref.target.text());
    if (it == values.end()) return unknownValue();
    return lookupAttribute(it->second, ref);
  };

  WalkOptions walk;
  walk.parallelism = session.options().parallelism;
  walk.stop_requested = [&] { return session.interrupted(); };
  walk.run = [&](size_t i) -> base::Status {
    const Declared& object = objects.at(order[i]);
    const std::string address = object.address.text();
    Change& change = changes[i];
    change.address = object.address;
    const auto deps = session.graph().at(address);
    change.dependencies.assign(deps.begin(), deps.end());
    auto config = resolveReferences(object.config, resolver);
    if (!config) {
      session.console().error(address + ": " + config.error().text);
      return base::fail("unresolved");
    }
    change.config = std::move(*config);
    change.deferred = containsUnknown(change.config);
    if (object.address.data) {
      if (change.deferred) {
        change.action = Action::kRead;
        std::lock_guard lock(mu);
        values[address] = unknownValue();
        return {};
      }
      session.console().out(address + ": Reading...");
      const auto start = std::chrono::steady_clock::now();
      Answer answer;
      if (!session.request(address, "ReadDataSource",
                           {{"type", object.address.type}, {"config", change.config}}, answer)) {
        return base::fail("read failed");
      }
      Json read = answer.result.value("state", Json());
      if (!read.is_object()) {
        session.console().error(address + ": the plug-in's read answer holds no state");
        return base::fail("no state");
      }
      session.console().out(base::format(
          "%s: Read complete after %s [id=%s]", address, elapsedText(secondsSince(start)),
          read.value("id", Json("")).is_string() ? read.value("id", std::string())
                                                 : read["id"].dump()));
      std::lock_guard lock(mu);
      values[address] = read;
      outcome.data[address] = read;
      return {};
    }
    if (auto prior = state.resources.find(address); prior != state.resources.end()) {
      change.prior = prior->second;
    } else if (state.pending.contains(address)) {
      change.held = true;
    }
    if (!planResource(session, change)) return base::fail("plan failed");
    std::lock_guard lock(mu);
    values[address] = plannedWithUnknowns(change);
    return {};
  };
  auto result = host::walk(dependencies, walk);
  if (!result.errors.empty() || result.stopped) {
    if (result.stopped) session.console().error("interrupted");
    return false;
  }

  outcome.changes.clear();
  for (size_t i = 0; i < order.size(); ++i) {
    if (!order[i].starts_with("data.") || changes[i].action == Action::kRead) {
      outcome.changes.push_back(std::move(changes[i]));
    }
  }
  for (const auto& [address, r] : state.resources) {
    if (objects.contains(address)) continue;
    Change change;
    change.address = r.address;
    change.action = Action::kDelete;
    change.prior = r;
    change.dependencies = r.dependencies;
    outcome.changes.push_back(std::move(change));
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
