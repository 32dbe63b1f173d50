/*
 * Carries out changes by turning them into a graph of operations and walking it, several at a
 * time. buildOps makes the operations and the waits between them; Applier::run hands their indices
 * to the walk, which calls runOp and through it create, update, destroy or read. The operations
 * share values_, the states of referenced objects: create, update and read publish there before
 * they return, so that a deferred change that waited for them can resolve its configuration and
 * plan again before it is sent. The store learns of changed objects at once, the tally after the
 * walk.
 */
#include "host/applier.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>

#include "base/format.h"
#include "host/graph.h"
#include "host/planner.h"
#include "host/progress.h"
#include "host/reference.h"
#include "host/walker.h"

namespace host {
namespace {

// How the provider says that a failed create may still have made its object
// (its answer was lost after the request went out).
constexpr std::string_view kObjectMayExist = "the object may exist on the service";

// Only error diagnostics count, and the match is by text in the summary. create relies on it to
// keep such a create pending; if the provider's wording and the constant drift apart, the create
// is settled as if nothing had been made.
bool createMayHaveMadeObject(const Answer& answer) {
  return std::any_of(answer.diagnostics.begin(), answer.diagnostics.end(), [](const Diagnostic& d) {
    return d.error && d.summary.find(kObjectMayExist) != std::string::npos;
  });
}

enum class OpKind { kCreate, kUpdate, kDelete, kRead };

struct Op {
  OpKind kind;
  size_t change;
};

const char* opName(OpKind kind) {
  switch (kind) {
    case OpKind::kCreate:
      return "create";
    case OpKind::kUpdate:
      return "update";
    case OpKind::kDelete:
      return "destroy";
    case OpKind::kRead:
      return "read";
  }
  return "?";
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The operations of a plan and what each waits for.
struct OpGraph {
  // dependencies[o] lists the indices in ops that must be done before ops[o] starts, so both
  // vectors have the same length.
  std::vector<Op> ops;
  std::vector<std::vector<size_t>> dependencies;
};

// Works in two passes, since a change may depend on one that stands later in the list: the first
// makes the operations, the second links them. Gives an error instead of a graph when operations
// wait for each other in a circle.
base::Result<OpGraph> buildOps(const std::vector<Change>& changes) {
  OpGraph g;
  std::map<std::string, size_t> applyOp, deleteOp;  // by address
  for (size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    if (c.held) continue;
    const std::string address = c.address.text();
    auto add = [&](OpKind kind) {
      g.ops.push_back({kind, i});
      return g.ops.size() - 1;
    };
    switch (c.action) {
      case Action::kNoop:
        break;
      case Action::kCreate:
        applyOp[address] = add(OpKind::kCreate);
        break;
      case Action::kUpdate:
        applyOp[address] = add(OpKind::kUpdate);
        break;
      case Action::kRead:
        applyOp[address] = add(OpKind::kRead);
        break;
      case Action::kDelete:
        deleteOp[address] = add(OpKind::kDelete);
        break;
      case Action::kReplace:
        // A replacement fills both maps: as the first change it gets operations 0 (destroy) and 1
        // (create), and the second pass finds 0 in deleteOp and makes 1 wait for it.
        deleteOp[address] = add(OpKind::kDelete);
        applyOp[address] = add(OpKind::kCreate);
        break;
    }
  }
  g.dependencies.assign(g.ops.size(), {});
  for (size_t o = 0; o < g.ops.size(); ++o) {
    const Op& op = g.ops[o];
    const Change& c = changes[op.change];
    const std::string address = c.address.text();
    std::set<size_t> deps;
    if (op.kind != OpKind::kDelete) {
      for (const auto& d : c.dependencies) {
        if (auto it = applyOp.find(d); it != applyOp.end()) deps.insert(it->second);
      }
      if (auto it = deleteOp.find(address); it != deleteOp.end()) deps.insert(it->second);
    } else {
      // Whatever refers to this object goes first: its destroy, or an update
      // that drops the reference.
      for (size_t j = 0; j < changes.size(); ++j) {
        const Change& other = changes[j];
        const std::string otherAddress = other.address.text();
        if (otherAddress == address) continue;
        const std::vector<std::string> none;
        // The recorded dependencies count too: a declaration that dropped its reference no longer
        // lists it, though the object on the service may still hold it.
        const auto& old = other.prior ? other.prior->dependencies : none;
        const bool refersNow =
            std::count(other.dependencies.begin(), other.dependencies.end(), address) > 0;
        if (!refersNow && std::count(old.begin(), old.end(), address) == 0) continue;
        // With B referring to A: if both are destroyed, A's destroy waits for B's; if B's update
        // drops A, A's destroy waits for that update. If B keeps the reference and A is replaced,
        // B's update already waits for A's create, which waits for A's destroy, so a wait back to
        // the update would close a circle.
        if (auto it = deleteOp.find(otherAddress); it != deleteOp.end()) {
          deps.insert(it->second);
        } else if (auto it = applyOp.find(otherAddress);
                   it != applyOp.end() && !refersNow && g.ops[it->second].kind == OpKind::kUpdate) {
          deps.insert(it->second);
        }
      }
    }
    g.dependencies[o].assign(deps.begin(), deps.end());
  }
  // This graph by name serves only the check for circles; its order is thrown away, as the walk
  // goes by the indices in g.
  Graph check;
  auto name = [&](size_t o) {
    return base::format("%s (%s)", changes[g.ops[o].change].address.text(), opName(g.ops[o].kind));
  };
  for (size_t o = 0; o < g.ops.size(); ++o) {
    auto& node = check[name(o)];
    for (size_t d : g.dependencies[o])
      node.insert(name(d));
  }
  if (auto order = dependencyOrder(check); !order) return std::unexpected(order.error());
  return g;
}

// Serves one run: the counters are never set back. It keeps references to the session, the changes
// and the store, which have to outlive it.
class Applier {
 public:
  Applier(Session& session, std::vector<Change>& changes,
          const std::map<std::string, std::string>& data, StateStore& store)
      : session_(session), changes_(changes), store_(store), values_(data) {
    // No operation publishes the state of an unchanged object, so the recorded one is put in
    // values_ beforehand, where dependents look for it.
    for (const auto& c : changes_) {
      if (c.action == Action::kNoop && c.prior && session_.referenced(c.address.text())) {
        values_[c.address.text()] = c.prior->attributes;
      }
    }
  }

  // Called after run, when no operation is under way.
  std::map<std::string, std::string> values() {
    std::lock_guard lock(mu_);
    return values_;
  }

  // True only if no operation failed, the walk was not stopped and no change was held. When the
  // graph cannot be built, nothing is sent and the tally stays as it was.
  bool run(ApplyTally& tally) {
    auto graph = buildOps(changes_);
    if (!graph) {
      session_.console().error(graph.error().text);
      return false;
    }
    ops_ = std::move(graph->ops);
    ProgressTicker ticker(session_.console(), session_.options().progress);
    ticker_ = &ticker;
    WalkOptions walk;
    walk.parallelism = session_.options().parallelism;
    walk.stop_requested = [&] { return session_.interrupted(); };
    // A failed operation stops only what depends on it; a plug-in that is
    // gone fails everything after it, so that stops the walk.
    walk.keep_going = [&] { return !session_.pluginBroken(); };
    walk.run = [&](size_t o) { return runOp(o); };
    auto result = host::walk(graph->dependencies, walk);
    ticker_ = nullptr;

    bool ok = result.errors.empty() && !result.stopped;
    for (const auto& c : changes_) {
      if (!c.held) continue;
      session_.console().error(base::format(
          "%s: not created: an earlier create of it may have reached the service (see the "
          "warning above)",
          c.address.text()));
      ok = false;
    }
    if (result.stopped) {
      session_.console().error(base::format(
          "interrupted: the operations under way were finished and recorded; %d were not started",
          result.not_run.size()));
    } else if (!result.errors.empty() && !result.not_run.empty()) {
      session_.console().err(base::format(
          "%d operation%s not started because of the error%s above.", result.not_run.size(),
          result.not_run.size() == 1 ? " was" : "s were", result.errors.size() == 1 ? "" : "s"));
      for (const auto& [skipped, failed] : result.skipped) {
        session_.console().err(
            base::format("  %s, which depends on %s", opText(skipped), opText(failed)));
      }
    }
    tally.added = added_;
    tally.changed = changed_;
    tally.destroyed = destroyed_;
    return ok;
  }

 private:
  // The operations print their errors themselves, under their address; run looks only at how many
  // there are, so this text is not shown.
  static base::Status failure() { return base::fail("failed"); }

  // "nivora_check.web (create)".
  std::string opText(size_t o) const {
    return base::format("%s (%s)", changes_[ops_[o].change].address.text(), opName(ops_[o].kind));
  }

  base::Status runOp(size_t o) {
    switch (ops_[o].kind) {
      case OpKind::kCreate:
        return create(o);
      case OpKind::kUpdate:
        return update(ops_[o].change);
      case OpKind::kDelete:
        return destroy(ops_[o].change);
      case OpKind::kRead:
        return read(ops_[o].change);
    }
    return failure();
  }

  // The configuration with the values of what it refers to, now known.
  bool resolve(Change& c) {
    // Fills c.config alone and leaves c.planned as it is, so a deferred create or update has to
    // plan again afterwards. The address must be declared, as at() throws otherwise.
    auto config = resolveReferences(session_.declaration().objects.at(c.address.text()).config,
                                    [&](const Reference& ref) -> base::Result<Json> {
                                      // Held through the parse, because the text is read in place
                                      // in the map that other operations write to.
                                      std::lock_guard lock(mu_);
                                      auto it = values_.find(ref.target.text());
                                      if (it == values_.end()) return unknownValue();
                                      return lookupAttribute(parseText(it->second), ref);
                                    });
    if (!config) {
      session_.console().error(c.address.text() + ": " + config.error().text);
      return false;
    }
    c.config = compact(*config);
    return true;
  }

  void publish(const Address& address, std::string state) {
    // States that nothing refers to are not kept here besides the store. Operations call this
    // before they return, so whatever waited for them finds the value.
    if (!session_.referenced(address.text())) return;
    std::lock_guard lock(mu_);
    values_[address.text()] = std::move(state);
  }

  // Plans again if deferred, records the create as pending, sends it and then decides about the
  // pending entry. It is settled when the state is known or the failure is taken to mean that
  // nothing was made, and kept when an object may exist. Failure is also returned for an object
  // that was made but tainted, so that nothing depending on it starts.
  base::Status create(size_t o) {
    Change& c = changes_[ops_[o].change];
    const std::string address = c.address.text();
    if (c.deferred) {
      Change fresh = c;
      // For a replacement the old object is destroyed by now, so the plan has to start from no
      // prior state. The copy leaves c untouched if resolving or planning fails.
      fresh.prior.reset();
      if (!resolve(fresh) || !planResource(session_, fresh)) return failure();
      c.config = fresh.config;
      c.planned = fresh.planned;
    }
    // Recorded as pending, on disk, just before it is sent: a run killed at
    // any moment names only creates that may have reached the service.
    PendingCreate pending{c.address, utcNow(), session_.lookFor(c.address, c.config)};
    // Waits until the entry is on disk; if it cannot be written, nothing is sent.
    if (auto written = store_.waitWritten(store_.addPending(std::move(pending))); !written) {
      session_.console().error(base::format("%s: not created: %s", address, written.error().text));
      return failure();
    }
    session_.console().out(address + ": Creating...");
    const auto start = std::chrono::steady_clock::now();
    base::Result<Answer> answer;
    {
      auto tracking = ticker_->track(address, "creating");
      // The answer is wanted even when it reports errors, since a failed create may still bring a
      // state with an identifier.
      answer = session_.rawRequest(address, "ApplyResourceChange",
                                   objectText({{"type", compact(c.address.type)},
                                               {"prior_state", "null"},
                                               {"planned_state", c.planned},
                                               {"config", c.config}}));
    }
    if (!answer) {
      if (session_.pluginBroken()) {
        session_.console().error(base::format(
            "%s: %s; the create may have reached the service, and the next run warns about it",
            address, answer.error().text));
      } else {
        store_.settleCreate(address, std::nullopt);
        session_.console().error(address + ": " + answer.error().text);
      }
      return failure();
    }
    session_.report(address, *answer);
    const std::string* state = answer->state("new_state");
    const std::string id =
        state != nullptr && state->starts_with('{') ? idOfText(*state) : std::string();
    if (id.empty()) {
      if (answer->failed() && createMayHaveMadeObject(*answer)) {
        // Kept pending, as after a crash, so that it is neither lost nor made twice.
        session_.console().error(base::format(
            "%s: the create may have reached the service, and the next run warns about it",
            address));
      } else if (answer->failed()) {
        store_.settleCreate(address, std::nullopt);
      } else {
        // Success without an identifier: the object may exist, unnamed.
        session_.console().error(base::format(
            "%s: the plug-in reported the create as done but gave no identifier; the next run "
            "warns about it",
            address));
      }
      return failure();
    }
    // The fourth value is the tainted mark: an answer with both an identifier and an error is
    // recorded, but for replacement. publish comes before settleCreate, which takes r away.
    ResourceState r{c.address, id, *state, answer->failed(), c.dependencies, c.hidden};
    publish(c.address, r.attributes);
    store_.settleCreate(address, std::move(r));
    if (answer->failed()) {
      session_.console().err(base::format(
          "%s: the object was created but its create failed afterwards; it is recorded as tainted "
          "and replaced at the next apply [id=%s]",
          address, id));
      return failure();
    }
    ++added_;
    // The store holds the new state: the texts the create was sent with are
    // not read again, and for a large apply they would double what is held.
    c.planned.clear();
    c.planned.shrink_to_fit();
    c.config.clear();
    c.config.shrink_to_fit();
    session_.console().out(base::format("%s: Creation complete after %s [id=%s]", address,
                                        elapsedText(secondsSince(start)), id));
    return {};
  }

  base::Status update(size_t i) {
    Change& c = changes_[i];
    const std::string address = c.address.text();
    if (c.deferred) {
      Change fresh = c;
      if (!resolve(fresh) || !planResource(session_, fresh)) return failure();
      if (fresh.action == Action::kNoop) {
        // The known values left nothing to change: the recorded state is published for dependents,
        // and neither a request nor the count follows.
        publish(c.address, c.prior->attributes);
        return {};
      }
      // A replacement needs a destroy placed in order among the other operations, and buildOps
      // made none for this change, so it cannot be done here.
      if (fresh.action != Action::kUpdate) {
        session_.console().error(base::format(
            "%s: with the values now known, it must be replaced rather than updated; run apply "
            "again to plan that",
            address));
        return failure();
      }
      c.config = fresh.config;
      c.planned = fresh.planned;
    }
    session_.console().out(base::format("%s: Modifying... [id=%s]", address, c.prior->id));
    const auto start = std::chrono::steady_clock::now();
    Answer answer;
    {
      auto tracking = ticker_->track(address, "updating");
      if (!session_.request(address, "ApplyResourceChange",
                            objectText({{"type", compact(c.address.type)},
                                        {"prior_state", c.prior->attributes},
                                        {"planned_state", c.planned},
                                        {"config", c.config}}),
                            answer)) {
        return failure();
      }
    }
    const std::string* state = answer.state("new_state");
    if (state == nullptr || !state->starts_with('{')) {
      session_.console().error(address + ": the plug-in's update answer holds no state");
      return failure();
    }
    std::string id = idOfText(*state);
    if (id.empty()) id = c.prior->id;
    ResourceState r{c.address, id, *state, false, c.dependencies, c.hidden};
    publish(c.address, r.attributes);
    store_.putResource(std::move(r));
    ++changed_;
    session_.console().out(base::format("%s: Modifications complete after %s [id=%s]", address,
                                        elapsedText(secondsSince(start)), id));
    return {};
  }

  // A planned state of "null" asks for the destroy. The resource leaves the store only after
  // success, so a failed destroy can be tried again by a later run.
  base::Status destroy(size_t i) {
    Change& c = changes_[i];
    const std::string address = c.address.text();
    session_.console().out(base::format("%s: Destroying... [id=%s]", address, c.prior->id));
    const auto start = std::chrono::steady_clock::now();
    Answer answer;
    {
      auto tracking = ticker_->track(address, "destroying");
      if (!session_.requestOnObject(address, "ApplyResourceChange",
                                    objectText({{"type", compact(c.address.type)},
                                                {"prior_state", c.prior->attributes},
                                                {"planned_state", "null"},
                                                {"config", "null"}}),
                                    answer)) {
        return failure();
      }
    }
    store_.removeResource(address);
    ++destroyed_;
    session_.console().out(base::format("%s: Destruction complete after %s", address,
                                        elapsedText(secondsSince(start))));
    return {};
  }

  base::Status read(size_t i) {
    Change& c = changes_[i];
    const std::string address = c.address.text();
    if (!resolve(c)) return failure();
    session_.console().out(address + ": Reading...");
    const auto start = std::chrono::steady_clock::now();
    Answer answer;
    {
      auto tracking = ticker_->track(address, "reading");
      if (!session_.request(address, "ReadDataSource",
                            objectText({{"type", compact(c.address.type)}, {"config", c.config}}),
                            answer)) {
        return failure();
      }
    }
    const std::string* state = answer.state("state");
    if (state == nullptr || !state->starts_with('{')) {
      session_.console().error(address + ": the plug-in's read answer holds no state");
      return failure();
    }
    // The state of a data source goes only to values_, for whatever refers to it; the store and
    // the counts are not touched.
    publish(c.address, *state);
    session_.console().out(base::format("%s: Read complete after %s [id=%s]", address,
                                        elapsedText(secondsSince(start)), idOfText(*state)));
    return {};
  }

  Session& session_;
  // Each operation touches only its own change; the two of a replacement share one, but the create
  // waits for the destroy.
  std::vector<Change>& changes_;
  StateStore& store_;
  std::mutex mu_;
  std::map<std::string, std::string> values_;  // guarded by mu_: states, as text
  std::vector<Op> ops_;
  ProgressTicker* ticker_ = nullptr;  // set while the walk runs
  std::atomic<int> added_ = 0, changed_ = 0, destroyed_ = 0;
};

}  // namespace

bool applyChanges(Session& session, std::vector<Change>& changes,
                  const std::map<std::string, std::string>& data, StateStore& store,
                  ApplyTally& tally, std::map<std::string, std::string>* values) {
  Applier applier(session, changes, data, store);
  const bool ok = applier.run(tally);
  if (values != nullptr) *values = applier.values();
  return ok;
}

}  // namespace host
