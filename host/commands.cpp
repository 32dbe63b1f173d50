/*
 * Runs the commands: each builds a Session from the options and returns the exit code. Those that
 * change the state lock it through lockState before reading it and hold the lock until they
 * return; plan, show and the listing commands take no lock. apply and destroy go the same way:
 * begin, the limit by targets, a plan, a question, then execute, which writes the refreshed state,
 * runs the changes against a StateStore and folds its journal. A saved plan enters at execute once
 * state and declaration are found unchanged. Import and refresh write through writeState instead.
 */
#include "host/commands.h"

#include <unistd.h>

#include <condition_variable>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "base/format.h"
#include "host/applier.h"
#include "host/json_view.h"
#include "host/outputs.h"
#include "host/plan.h"
#include "host/plan_file.h"
#include "host/planner.h"
#include "host/state_file.h"
#include "host/state_lock.h"
#include "host/state_store.h"
#include "host/targets.h"
#include "host/walker.h"

namespace host {
namespace {

constexpr int kOk = 0;
constexpr int kError = 1;
constexpr int kChanges = 2;

const char* const kLegend =
    "Resource actions are indicated with the following symbols:\n"
    "  + create\n"
    "  ~ update in-place\n"
    "  - destroy\n"
    "-/+ destroy and then create replacement\n";

// Takes the state lock for a command that changes the state.
std::unique_ptr<StateLock> lockState(Session& session, const std::string& command) {
  // Gives the lock to the caller, or null after reporting why. The journal is folded while the
  // lock is held and before any caller reads the state, so what they load holds the changes of a
  // run that ended early, and no other run can fold at the same time.
  std::string stale;
  auto lock = StateLock::acquire(session.options().state_path, command, &stale);
  if (!lock) {
    session.console().error(lock.error().text);
    return nullptr;
  }
  if (!stale.empty()) {
    session.console().warning(
        base::format("took over a stale lock of %s: that run ended without releasing it", stale));
  }
  // A run that ended without folding its journal left its changes there.
  if (auto folded = foldJournal(session.options().state_path); !folded) {
    session.console().error(folded.error().text);
    return nullptr;
  }
  return std::move(*lock);
}

// Declaration, state, plug-in, checks and provider configuration.
bool prepare(Session& session, State& state) {
  // The plug-in starts and sends its schema while the files are read, each
  // on its own thread. The state file's problem is told, as ever, only after
  // a sound declaration.
  auto started = std::async(std::launch::async, [&session] { return session.startPlugin(); });
  auto stateRead = std::async(std::launch::async,
                              [&session] { return readStateFile(session.options().state_path); });
  // Runs on this thread while the two others work. When it fails, stateRead.get() is skipped and
  // the state file's problem is not told; the future's destructor still waits for the reading.
  const bool declared = session.loadDeclaration();
  const bool read = declared && session.takeState(stateRead.get(), state);
  // started.get() stands first so that the plug-in's start is waited for, and its result taken,
  // even when the files could not be read.
  if (!started.get() || !read) return false;
  session.warnPendingCreates(state);
  return session.checkDeclaration() && session.configureProvider();
}

// The start of every command that changes objects: the lock and everything
// prepare() does; a copy of the loaded state to refresh.
bool begin(Session& session, const std::string& command, std::unique_ptr<StateLock>& lock,
           State& loaded, State& state) {
  // The lock goes out through the caller's pointer and lives as long as the command. It is taken
  // before the state is read, or another run could change the file in between. loaded stays as
  // read, to be compared with the refreshed copy and to supply the earlier outputs.
  lock = lockState(session, command);
  if (!lock || !prepare(session, loaded)) return false;
  state = loaded;
  return true;
}

bool writeState(Session& session, State& state) {
  // Raised with each write, so that runApplyPlan can tell that the state moved on since a plan was
  // saved.
  ++state.serial;
  if (auto written = writeStateFile(session.options().state_path, state); !written) {
    session.console().error(base::wrap("the state could not be written", written.error()).text);
    return false;
  }
  return true;
}

// The changes' texts, rendered in parallel by one pool of workers, a few
// changes to a task, and written in order as they are done. A window of
// tasks bounds what is held, so that a plan of thousands of objects is never
// held whole; the texts go out in writes of about 64 KB rather than one each.
void writeChanges(Session& session, const std::vector<Change>& changes) {
  constexpr size_t kChanges = 8;  // to a task: fewer hand-overs between workers
  constexpr size_t kWindow = 32;  // tasks done and not yet written, at most
  constexpr size_t kWrite = 64 << 10;
  // Rounds up: 20 changes make (20 + 7) / 8 = 3 tasks, the last with 4 changes, and then the
  // window has 3 slots rather than 32.
  const size_t tasks = (changes.size() + kChanges - 1) / kChanges;
  std::vector<std::optional<std::string>> window(std::min(kWindow, tasks));
  size_t next = 0;  // the first task not yet written
  std::string pending;
  std::mutex mu;
  std::condition_variable room;
  WalkOptions walk;
  walk.parallelism = session.localParallelism();
  walk.run = [&](size_t task) -> base::Status {
    // Rendering happens before the lock is taken, so tasks work side by side and only the
    // hand-over below is one at a time.
    std::string text;
    for (size_t i = task * kChanges; i < std::min(changes.size(), (task + 1) * kChanges); ++i) {
      try {
        text += renderChange(changes[i], session.schema());
      } catch (const std::exception&) {
        // A change whose text cannot be made shows as nothing; the task
        // still takes its turn, or the tasks after it would wait for good.
      }
    }
    std::unique_lock lock(mu);
    // The walk starts tasks in order, so every task before this one is done
    // or under way, and the task at next never waits here.
    room.wait(lock, [&] { return task < next + window.size(); });
    // Tasks reuse slots: task 33 of many goes to slot 33 % 32 = 1. The wait let it through only
    // once next was at least 2, so the text of task 1 has been taken out by then.
    window[task % window.size()] = std::move(text);
    // Only the task at next writes; one that is done early leaves its text in the window. If next
    // is 4 while 5 and 6 are done and 7 is not, the worker of 4 takes out 4, 5 and 6, and next
    // becomes 7.
    if (task != next) return {};
    for (auto* slot = &window[next % window.size()]; next < tasks && slot->has_value();
         slot = &window[next % window.size()]) {
      pending += **slot;
      slot->reset();
      ++next;
    }
    if (pending.size() >= kWrite) {
      session.console().write(pending);
      pending.clear();
    }
    room.notify_all();
    return {};
  };
  host::walk(std::vector<std::vector<size_t>>(tasks), walk);
  if (!pending.empty()) session.console().write(pending);
}

void printPlan(Session& session, const std::vector<Change>& changes, const PlanCounts& counts) {
  Console& console = session.console();
  if (!counts.any()) {
    console.out("\nNo changes. The service matches the declaration.");
    return;
  }
  console.out("");
  console.out(kLegend);
  console.out("Gantrel will perform the following actions:\n");
  writeChanges(session, changes);
  console.out(summaryLine(counts));
  if (counts.held > 0) {
    console.out(base::format(
        "%d create%s held back until the pending create%s named in the warnings above %s "
        "resolved (gantrel-lite state resolve).",
        counts.held, counts.held == 1 ? " is" : "s are", counts.held == 1 ? "" : "s",
        counts.held == 1 ? "is" : "are"));
  }
}

// The outputs the apply would change, after the plan; true when there are
// some (apply then keeps their new values even with nothing else to do).
bool printOutputChanges(Session& session, const PlanOutcome& outcome,
                        const std::map<std::string, OutputValue>& prior) {
  const auto& declared = session.declaration().outputs;
  const auto planned = plannedOutputs(outcome.changes, outcome.data, declared);
  // Sensitive comes first, so a sensitive value that is not yet known shows as sensitive.
  auto text = [](const Json& value, bool sensitive) {
    if (sensitive) return std::string("(sensitive value)");
    return containsUnknown(value) ? std::string("(known after apply)") : value.dump();
  };
  std::string lines;
  for (const auto& [name, output] : declared) {
    const Json& value = planned.at(name);
    auto old = prior.find(name);
    if (old == prior.end()) {
      lines += base::format("  + %s = %s\n", name, text(value, output.sensitive));
    } else if (containsUnknown(value) || value != old->second.value ||
               old->second.sensitive != output.sensitive) {
      // An output that goes from 1 to 2 shows as "~ NAME = 1 -> 2". The old value is hidden if
      // either side is sensitive, or marking an output as sensitive would print the value it had.
      // An unknown new value counts as a change, since it cannot be compared.
      lines += base::format("  ~ %s = %s -> %s\n", name,
                            text(old->second.value, old->second.sensitive || output.sensitive),
                            text(value, output.sensitive));
    }
  }
  for (const auto& [name, old] : prior) {
    if (!declared.contains(name)) {
      lines += base::format("  - %s = %s -> null\n", name, text(old.value, old.sensitive));
    }
  }
  if (lines.empty()) return false;
  session.console().write("\nChanges to Outputs:\n" + lines);
  return true;
}

// -target: limits the session to the targets and what they need (or, for
// destroy, what needs them). False after naming every bad target.
bool limitToTargets(Session& session, const State& state, TargetScope scope) {
  // Without targets the session stays unlimited. Call this before planning, since later steps ask
  // the session what is selected.
  if (session.options().targets.empty()) return true;
  TargetSelection selection =
      selectTargets(session.options().targets, session.graph(), state, scope);
  for (const auto& problem : selection.problems)
    session.console().error(problem);
  if (!selection.problems.empty()) return false;
  session.limitTo(std::move(selection.addresses));
  return true;
}

// A plan limited by -target may leave out changes the declaration asks for.
void warnPartial(Session& session, TargetScope scope) {
  if (!session.limited()) return;
  session.console().warning(base::format(
      "-target is in effect: this plan is partial. It covers only the targets and %s, so it may "
      "not show every change the declaration asks for; plan without -target to see them all.",
      scope == TargetScope::kWithDependencies ? "what they depend on" : "what depends on them"));
}

bool confirm(Session& session, const std::string& question, const std::string& detail) {
  if (session.options().auto_approve) return true;
  std::string answer;
  const bool read = session.console().ask(
      base::format("\n%s\n  %s\n  Only 'yes' will be accepted to approve.\n\n  Enter a value: ",
                   question, detail),
      answer);
  // Only the exact answer "yes" approves; "y" or an empty line cancels. When no answer can be
  // read, as with closed input, the message points to -auto-approve instead.
  if (read && answer == "yes") return true;
  session.console().out(read ? "\nCancelled: nothing was changed."
                             : "\nCancelled (no answer on standard input): nothing was changed. "
                               "Use -auto-approve to apply without asking.");
  return false;
}

// The declared outputs from the states the apply left. After a failed apply
// an output whose value is not known keeps the value it had.
std::map<std::string, OutputValue> outputsAfterApply(
    Session& session, const std::map<std::string, std::string>& values,
    const std::map<std::string, OutputValue>& before, bool applied) {
  // After a full apply, problems are shown as warnings. After a failed one they are left out,
  // since the failed operations have told their errors already.
  std::vector<std::string> problems;
  auto outputs = evaluateOutputs(
      session.declaration().outputs,
      [&](const Reference& ref) -> base::Result<Json> {
        auto it = values.find(ref.target.text());
        if (it == values.end()) return unknownValue();
        return lookupAttribute(parseText(it->second), ref);
      },
      problems);
  if (applied) {
    for (const auto& p : problems)
      session.console().warning(p);
    return outputs;
  }
  for (const auto& [name, _] : session.declaration().outputs) {
    // emplace adds nothing where the name exists, so a new value wins: if a was worked out and b
    // was not, a keeps the new value and b gets the one it had before, if any.
    if (auto old = before.find(name); old != before.end()) outputs.emplace(name, old->second);
  }
  return outputs;
}

// Runs the changes with the state written after each, then reports.
int execute(Session& session, State refreshed, const State& loaded, std::vector<Change>& changes,
            const std::map<std::string, std::string>& data, bool destroying) {
  // The refresh is written whole, once, before any change (as is an empty
  // state where there is no file yet): the journal of the changes then
  // applies to it, and the backup is the state before the run.
  // An object whose configuration changed only in what is sensitive needs
  // nothing from the service, but its state records the new paths.
  if (!destroying) {
    for (const auto& c : changes) {
      auto recorded = refreshed.resources.find(c.address.text());
      if (c.action == Action::kNoop && recorded != refreshed.resources.end()) {
        recorded->second.sensitive_attributes = c.hidden;
      }
    }
  }
  // Equal texts mean no write and no higher serial. A file that is not there is written in either
  // case, even for an empty state.
  const bool fileMissing = ::access(session.options().state_path.c_str(), F_OK) != 0;
  if ((fileMissing || stateText(refreshed) != stateText(loaded)) &&
      !writeState(session, refreshed)) {
    return kError;
  }
  StateStore store(session.options().state_path, std::move(refreshed));
  ApplyTally tally;
  // Set just before the first change can go out, for whoever gave the pointer; it is optional and
  // is not set back here.
  if (session.options().changing != nullptr) *session.options().changing = true;
  std::map<std::string, std::string> values;
  bool ok = applyChanges(session, changes, data, store, tally, &values);
  // The plug-in exits while the state is folded.
  session.endRequests();
  const auto outputs = destroying ? std::map<std::string, OutputValue>()
                                  : outputsAfterApply(session, values, loaded.outputs, ok);
  // Comes before fold, which then brings the outputs into the state file together with the
  // changes.
  if (outputs != loaded.outputs) store.setOutputs(outputs);
  // Folded after errors as well, so that what did succeed reaches the state file; a failed fold
  // turns the result into an error.
  if (auto written = store.fold(); !written) {
    session.console().error(written.error().text);
    ok = false;
  }
  const std::string resources = destroying
                                    ? base::format("Resources: %d destroyed.", tally.destroyed)
                                    : base::format("Resources: %d added, %d changed, %d destroyed.",
                                                   tally.added, tally.changed, tally.destroyed);
  session.console().out(base::format(
      "\n%s %s",
      ok ? (destroying ? "Destroy complete!" : "Apply complete!") : "Stopped with errors.",
      resources));
  if (!outputs.empty()) session.console().write("\nOutputs:\n\n" + renderOutputs(outputs));
  return ok ? kOk : kError;
}

// Reads the object with the identifier into a resource of the address;
// nullopt after an error, which it reports.
std::optional<ResourceState> importObject(Session& session, const Address& address,
                                          const std::string& id) {
  // Shared by runImport and runStateResolve. It changes no state itself: the caller stores the
  // result and drops the pending entry.
  const std::string text = address.text();
  Answer answer;
  auto reading = session.ticker().track(text, "reading");
  if (!session.request(text, "ImportResourceState",
                       objectText({{"type", compact(address.type)}, {"id", compact(id)}}),
                       answer)) {
    return std::nullopt;
  }
  Json imported;
  // The answer may list several objects; the first of the right type with an object as its state
  // is taken, and the rest are ignored.
  if (auto list = answer.result.find("imported"); list != answer.result.end() && list->is_array()) {
    for (const auto& entry : *list) {
      if (entry.is_object() && entry.value("type", std::string()) == address.type &&
          entry.contains("state") && entry["state"].is_object()) {
        imported = entry["state"];
        break;
      }
    }
  }
  // The identifier comes from the returned state, not from the id asked for, and the two may
  // differ. Without one there is nothing to track the object by, so the import fails.
  const std::string newId =
      imported.is_object() && imported.contains("id") && imported["id"].is_string()
          ? imported["id"].get<std::string>()
          : std::string();
  if (newId.empty()) {
    session.console().error(base::format("%s: the plug-in imported no %s for ID %s", text,
                                         address.type, Json(id).dump()));
    return std::nullopt;
  }
  // Dependencies are taken from the declaration's graph, so that a later destroy of this object
  // comes before that of the objects it refers to.
  std::vector<std::string> deps;
  if (auto node = session.graph().find(text); node != session.graph().end()) {
    deps.assign(node->second.begin(), node->second.end());
  }
  // What the declaration feeds from sensitive values is hidden from the start.
  std::set<std::string> sensitive;
  if (auto declared = session.declaration().objects.find(text);
      declared != session.declaration().objects.end()) {
    sensitive = declared->second.sensitive;
  }
  return ResourceState{address, newId,           compact(imported),
                       false,   std::move(deps), std::move(sensitive)};
}

}  // namespace

int runValidate(const Options& options, Console& console) {
  Session session(options, console);
  if (!session.loadDeclaration() || !session.startPlugin() || !session.checkDeclaration() ||
      !session.validateConfigs()) {
    return kError;
  }
  console.out("Success! The declaration is valid.");
  return kOk;
}

int runPlan(const Options& options, Console& console) {
  // Set before the session exists, so that even its first messages keep out of the JSON document.
  if (options.json) console.progressToErr();
  Session session(options, console);
  // The files as they are before they are read: a change while planning then
  // makes apply refuse the saved plan rather than apply it to what it did
  // not see.
  SavedPlan saved;
  if (!options.plan_out.empty()) {
    auto stateDigest = fileDigest(options.state_path);
    auto declarationDigest = fileDigest(options.declaration_path);
    if (!stateDigest || !declarationDigest) {
      console.error((stateDigest ? declarationDigest.error() : stateDigest.error()).text);
      return kError;
    }
    saved.state_digest = std::move(*stateDigest);
    saved.declaration_digest = std::move(*declarationDigest);
  }
  State state;
  // No lock is taken, as plan writes no state; with a saved plan, the digests taken above tell
  // apply of a change made meanwhile.
  if (!prepare(session, state) || !limitToTargets(session, state, TargetScope::kWithDependencies)) {
    return kError;
  }
  // The plan refreshes the state in place; of the state as loaded only its
  // serial and outputs are needed again, so the resources are not copied.
  const int64_t loadedSerial = state.serial;
  const std::map<std::string, OutputValue> loadedOutputs = state.outputs;
  PlanOutcome outcome;
  if (!planDeclaration(session, state, outcome)) return kError;
  const PlanCounts counts = countChanges(outcome.changes);
  bool outputsChange = false;
  if (options.json) {
    // Apart from the serial, the view only points at these objects, so they must live until
    // planJson has returned.
    PlanView view{loadedSerial,
                  &session.declaration().variables,
                  &session.variableValues(),
                  &session.declaration().outputs,
                  &loadedOutputs,
                  &outcome.data};
    console.result(planJson(outcome.changes, view, session.schema()).dump(2));
  } else {
    printPlan(session, outcome.changes, counts);
    outputsChange = printOutputChanges(session, outcome, loadedOutputs);
    warnPartial(session, TargetScope::kWithDependencies);
  }
  if (!options.plan_out.empty()) {
    // The serial as loaded, not one after the refresh: apply compares it with the file.
    saved.state_serial = loadedSerial;
    saved.variables = session.variableValues();
    // From here on state and outcome are emptied into the saved plan; the printing is over, and
    // counts was taken earlier for the exit code.
    saved.refreshed = std::move(state);
    saved.changes = std::move(outcome.changes);
    saved.data = std::move(outcome.data);
    if (auto written = writePlanFile(options.plan_out, saved); !written) {
      console.error(written.error().text);
      return kError;
    }
    console.out(base::format(
        "\nSaved the plan to %s. To make exactly these changes, run:\n  gantrel-lite apply %s",
        options.plan_out, options.plan_out));
  }
  return options.detailed_exitcode && (counts.any() || outputsChange) ? kChanges : kOk;
}

int runApply(const Options& options, Console& console) {
  Session session(options, console);
  std::unique_ptr<StateLock> lock;
  State loaded, state;
  if (!begin(session, "apply", lock, loaded, state) ||
      !limitToTargets(session, state, TargetScope::kWithDependencies)) {
    return kError;
  }
  PlanOutcome outcome;
  if (!planDeclaration(session, state, outcome)) return kError;
  const PlanCounts counts = countChanges(outcome.changes);
  printPlan(session, outcome.changes, counts);
  printOutputChanges(session, outcome, loaded.outputs);
  warnPartial(session, TargetScope::kWithDependencies);
  // With no changes there is no question, yet execute still runs: it records the refresh and new
  // outputs. A refusal drops the refreshed state unwritten. The lock stays held while the question
  // waits, so the state cannot change between the plan shown and its execution.
  if (counts.any() && !confirm(session, "Do you want to perform these actions?",
                               "Gantrel will perform the actions described above.")) {
    return kError;
  }
  return execute(session, std::move(state), loaded, outcome.changes, outcome.data, false);
}

int runApplyPlan(const Options& options, Console& console, const std::string& file) {
  if (!options.variables.empty()) {
    console.error(base::format(
        "-var and -var-file are not taken with a saved plan: %s holds the values it was made "
        "with",
        file));
    return kError;
  }
  auto saved = readPlanFile(file);
  if (!saved) {
    console.error(saved.error().text);
    return kError;
  }
  Options planned = options;
  // The values saved in the plan stand in for -var and -var-file, which were refused above, so the
  // declaration loads as it did when planned.
  planned.preset_variables = saved->variables;
  Session session(planned, console);
  // lockState may fold a journal into the state file, so the digests are taken after it.
  auto lock = lockState(session, "apply");
  if (!lock) return kError;
  // Checked under the lock: nothing can change the state between the check
  // and the apply.
  auto stateDigest = fileDigest(options.state_path);
  auto declarationDigest = fileDigest(options.declaration_path);
  if (!stateDigest || !declarationDigest) {
    console.error((stateDigest ? declarationDigest.error() : stateDigest.error()).text);
    return kError;
  }
  State loaded;
  if (!session.loadState(loaded)) return kError;
  // Both have to fit: the digest catches any edit of the file, and the serial lets the message say
  // how far the state has moved, such as 4 then and 6 now.
  if (*stateDigest != saved->state_digest || loaded.serial != saved->state_serial) {
    console.error(base::format(
        "the saved plan %s no longer fits: the state %s changed since the plan was made (serial "
        "%d then, %d now); make a new plan",
        file, options.state_path, saved->state_serial, loaded.serial));
    return kError;
  }
  if (*declarationDigest != saved->declaration_digest) {
    console.error(base::format(
        "the saved plan %s no longer fits: the declaration %s changed since the plan was made; "
        "make a new plan",
        file, options.declaration_path));
    return kError;
  }
  if (!session.startPlugin() || !session.loadDeclaration() || !session.checkDeclaration() ||
      !session.configureProvider()) {
    return kError;
  }
  session.warnPendingCreates(loaded);
  const PlanCounts counts = countChanges(saved->changes);
  console.out(base::format("Applying the saved plan %s: %s", file, summaryLine(counts)));
  // No question is asked: naming the plan file is the approval. The state refreshed while planning
  // is used, with no second refresh.
  return execute(session, std::move(saved->refreshed), loaded, saved->changes, saved->data, false);
}

int runDestroy(const Options& options, Console& console) {
  Session session(options, console);
  std::unique_ptr<StateLock> lock;
  State loaded, state;
  // The conditions run left to right: lock and state, then targets, then the refresh, so bad
  // targets are named before the objects are read again.
  if (!begin(session, "destroy", lock, loaded, state) ||
      !limitToTargets(session, state, TargetScope::kWithDependents) ||
      (options.refresh && !session.refresh(state))) {
    return kError;
  }
  // The plan covers the whole state; what the targets leave out is removed next, before the
  // counting, so that the question and the result speak of the same changes.
  std::vector<Change> changes = planDestroy(state);
  std::erase_if(changes, [&](const Change& c) { return !session.selected(c.address.text()); });
  const PlanCounts counts = countChanges(changes);
  printPlan(session, changes, counts);
  warnPartial(session, TargetScope::kWithDependents);
  const bool all = !session.limited();
  if (counts.any() &&
      !confirm(session,
               all ? "Do you really want to destroy all resources?"
                   : "Do you really want to destroy the targeted resources?",
               all ? "Gantrel will destroy every object in the state. There is no undo."
                   : "Gantrel will destroy the objects listed above. There is no undo.")) {
    return kError;
  }
  return execute(session, std::move(state), loaded, changes, {}, true);
}

int runImport(const Options& options, Console& console, const std::string& text,
              const std::string& id) {
  Session session(options, console);
  auto address = parseAddress(text);
  if (!address) {
    console.error(address.error().text);
    return kError;
  }
  if (address->data) {
    console.error(base::format("%s is a data source; only resources are imported", text));
    return kError;
  }
  auto lock = lockState(session, "import");
  if (!lock) return kError;
  State state;
  if (!session.loadDeclaration() || !session.loadState(state)) return kError;
  const auto& objects = session.declaration().objects;
  if (!objects.contains(text)) {
    console.error(base::format(
        "%s is not declared in %s: declare it first, so that the imported object has a "
        "configuration to follow",
        text, options.declaration_path));
    return kError;
  }
  // Overwriting the entry would lose track of the recorded object, so it has to be removed by hand
  // first.
  if (auto existing = state.resources.find(text); existing != state.resources.end()) {
    console.error(base::format(
        "%s is already in the state [id=%s]; to import another object in its place, first run "
        "gantrel-lite state rm %s",
        text, existing->second.id, text));
    return kError;
  }
  if (!session.startPlugin() || !session.checkDeclaration() || !session.configureProvider()) {
    return kError;
  }
  console.out(base::format("%s: Importing from ID %s...", text, Json(id).dump()));
  auto imported = importObject(session, *address, id);
  if (!imported) return kError;
  const std::string newId = imported->id;
  state.resources[text] = std::move(*imported);
  // An import also resolves a pending create of this address, as runStateResolve advises when
  // several objects match.
  state.pending.erase(text);
  if (!writeState(session, state)) return kError;
  console.out(base::format("%s: Import complete [id=%s]", text, newId));
  console.out(
      "\nImport successful! The object is now in the state; run plan to see how it differs from "
      "the declaration.");
  return kOk;
}

int runRefresh(const Options& options, Console& console) {
  Session session(options, console);
  std::unique_ptr<StateLock> lock;
  State loaded, state;
  if (!begin(session, "refresh", lock, loaded, state) || !session.refresh(state)) return kError;
  // An unchanged state is not written, so its serial stays and saved plans still fit it.
  if (stateText(state) != stateText(loaded) && !writeState(session, state)) return kError;
  // Counts on the refresh only ever dropping resources, as the difference is unsigned. With 5
  // loaded and 4 left it says "4 resources in the state, 1 no longer on the service".
  const size_t gone = loaded.resources.size() - state.resources.size();
  console.out(base::format("\nRefresh complete: %d resource%s in the state%s.",
                           state.resources.size(), state.resources.size() == 1 ? "" : "s",
                           gone == 0 ? "" : base::format(", %d no longer on the service", gone)));
  return kOk;
}

int runShow(const Options& options, Console& console, const std::string& address) {
  Session session(options, console);
  State state;
  if (!session.loadState(state)) return kError;
  session.warnPendingCreates(state);
  std::vector<const ResourceState*> shown;
  if (!address.empty()) {
    if (auto parsed = parseAddress(address); !parsed) {
      console.error(parsed.error().text);
      return kError;
    }
    auto found = state.resources.find(address);
    if (found == state.resources.end()) {
      console.error(base::format(
          "%s is not in the state; gantrel-lite state list names the resources it holds", address));
      return kError;
    }
    shown.push_back(&found->second);
  } else {
    for (const auto& [_, r] : state.resources)
      shown.push_back(&r);
  }
  // An empty state is told without starting the plug-in; with JSON asked for, the document is
  // still printed.
  if (shown.empty() && !options.json) {
    console.out("The state is empty.");
    return kOk;
  }
  // The schema says which values are sensitive, and those are never shown.
  if (!session.startPlugin()) return kError;
  if (options.json) {
    if (address.empty()) {
      console.result(stateJson(state, session.schema()).dump(2));
      return kOk;
    }
    // The same document, holding the one resource asked for.
    State one;
    // Only the serial and the one resource are copied, so outputs and pending creates are left out
    // of this document.
    one.serial = state.serial;
    one.resources.emplace(address, *shown.front());
    console.result(stateJson(one, session.schema()).dump(2));
    return kOk;
  }
  std::string text;
  for (const ResourceState* r : shown)
    text += renderState(*r, session.schema()) + "\n";
  // Drops the newline added after the last resource. text is never empty here, because an empty
  // state without JSON has returned above.
  text.pop_back();
  console.out(text);
  return kOk;
}

int runStateResolve(const Options& options, Console& console) {
  Session session(options, console);
  auto lock = lockState(session, "state resolve");
  if (!lock) return kError;
  State state;
  if (!session.loadDeclaration() || !session.loadState(state)) return kError;
  if (state.pending.empty()) {
    console.out("No pending creates: there is nothing to resolve.");
    return kOk;
  }
  if (!session.startPlugin() || !session.checkDeclaration() || !session.configureProvider()) {
    return kError;
  }
  // An object already recorded for another address is not this create's.
  std::set<std::string> recorded;
  for (const auto& [_, r] : state.resources)
    recorded.insert(r.id);
  bool ok = true, changed = false;
  // A copy, because the loop erases entries from state.pending.
  std::vector<PendingCreate> pending;
  for (const auto& [_, p] : state.pending)
    pending.push_back(p);
  for (const auto& p : pending) {
    const std::string address = p.address.text();
    const std::string what = lookedFor(p);
    Answer answer;
    auto reading = session.ticker().track(address, "reading");
    if (!session.request(
            address, "LookUpResource",
            objectText({{"type", compact(p.address.type)}, {"look_for", compact(p.look_for)}}),
            answer)) {
      // A failed look-up concerns this create only: it stays pending, the others are still tried,
      // and the exit code tells of it.
      console.err(base::format("%s: the pending create is kept", address));
      ok = false;
      continue;
    }
    std::vector<std::string> found;
    if (auto ids = answer.result.find("ids"); ids != answer.result.end() && ids->is_array()) {
      for (const auto& id : *ids) {
        // With 7 recorded for another resource and the answer listing 7 and 9, only 9 is left, and
        // it is imported below as the single match.
        if (id.is_string() && !recorded.contains(id.get<std::string>()))
          found.push_back(id.get<std::string>());
      }
    }
    // None left is taken to mean that the create made nothing, so the entry goes. Exactly one is
    // taken to be its object. With several there is no telling which, so the choice is left to an
    // import by hand.
    if (found.empty()) {
      state.pending.erase(address);
      changed = true;
      // what loses its first two characters to fit after "no", so a change in how lookedFor begins
      // its text has to be matched here.
      console.out(base::format(
          "%s: no %s on the service; forgot the pending create, and the next apply creates it",
          address, what.substr(2)));
    } else if (found.size() == 1) {
      auto imported = importObject(session, p.address, found.front());
      if (!imported) {
        ok = false;
        continue;
      }
      // Later creates of this run must not claim the same object: if two of them match only 7, the
      // first imports it and the second finds none and is forgotten.
      recorded.insert(imported->id);
      console.out(base::format("%s: found %s on the service; imported it [id=%s]", address, what,
                               imported->id));
      state.resources[address] = std::move(*imported);
      state.pending.erase(address);
      changed = true;
    } else {
      std::string ids;
      for (const auto& id : found)
        ids += (ids.empty() ? "" : ", ") + id;
      console.error(base::format(
          "%s: %d objects on the service match %s (%s); the pending create is kept. Import the "
          "one that belongs here:  gantrel-lite import %s ID",
          address, found.size(), what, ids, address));
      ok = false;
    }
  }
  // Written once for all, also when some creates failed, so the ones resolved are not lost.
  if (changed && !writeState(session, state)) return kError;
  return ok ? kOk : kError;
}

int runStateList(const Options& options, Console& console) {
  // Reads the state without the lock and without the plug-in. Pending creates are warned about,
  // not listed.
  Session session(options, console);
  State state;
  if (!session.loadState(state)) return kError;
  session.warnPendingCreates(state);
  for (const auto& [address, _] : state.resources)
    console.out(address);
  return kOk;
}

int runStateRemove(const Options& options, Console& console,
                   const std::vector<std::string>& addresses) {
  Session session(options, console);
  auto lock = lockState(session, "state rm");
  if (!lock) return kError;
  State state;
  if (!session.loadState(state)) return kError;
  // Every address that is not there is named, in the order given, and
  // then nothing is removed.
  bool missing = false;
  for (const auto& address : addresses) {
    // A pending create counts as being in the state, so an entry without a resource can be
    // forgotten too.
    if (!state.resources.contains(address) && !state.pending.contains(address)) {
      console.error(base::format("%s is not in the state; nothing was removed", address));
      missing = true;
    }
  }
  if (missing) return kError;
  // The messages wait until the state is written, so that nothing is reported as removed when the
  // write fails.
  std::vector<std::string> done;
  for (const auto& address : addresses) {
    const auto resource = state.resources.find(address);
    // An address can have both a resource and a pending create; both go. One given twice finds
    // nothing the second time and adds no message.
    const bool pending = state.pending.contains(address);
    if (resource != state.resources.end()) {
      done.push_back(base::format(
          "Removed %s from the state; the object on the service is left as it is [id=%s]", address,
          resource->second.id));
      state.resources.erase(resource);
    }
    if (pending) {
      done.push_back(
          base::format("Forgot the pending create of %s; the next apply creates it", address));
      state.pending.erase(address);
    }
  }
  if (!writeState(session, state)) return kError;
  for (const auto& line : done)
    console.out(line);
  return kOk;
}

int runOutput(const Options& options, Console& console, const std::string& name, bool json,
              bool raw) {
  // Reads only the state: outputs are the values the last apply kept, not worked out anew.
  Session session(options, console);
  State state;
  if (!session.loadState(state)) return kError;
  if (name.empty()) {
    if (raw) {
      console.error("-raw prints one output: name it, as in gantrel-lite output -raw NAME");
      return kError;
    }
    if (json) {
      Json all = Json::object();
      for (const auto& [key, output] : state.outputs) {
        // A sensitive value shows as null, with the flag to say why.
        all[key] = {{"sensitive", output.sensitive},
                    {"value", output.sensitive ? Json() : output.value}};
      }
      console.out(all.dump(2));
    } else if (state.outputs.empty()) {
      console.warning(
          "no outputs found: the state holds none (declare them in an \"output\" section; "
          "apply keeps their values)");
    } else {
      console.write(renderOutputs(state.outputs));
    }
    return kOk;
  }
  auto it = state.outputs.find(name);
  if (it == state.outputs.end()) {
    console.error(base::format(
        "the output %q is not in the state; outputs are kept by apply, from the \"output\" "
        "section",
        name));
    return kError;
  }
  const Json& value = it->second.value;
  if (raw && !value.is_string() && (value.is_array() || value.is_object() || value.is_null())) {
    console.error(base::format(
        "-raw prints only texts, numbers and true or false; the output %q is a %s (use -json)",
        name,
        value.is_array()    ? "list"
        : value.is_object() ? "map"
                            : "null"));
    return kError;
  }
  // The text abc prints as abc with -raw and as "abc" otherwise. Numbers and true or false look
  // the same in all forms; dump(2) differs from dump() only in the layout of lists and maps.
  if (raw && value.is_string()) {
    console.out(value.get<std::string>());
  } else {
    console.out(json ? value.dump(2) : value.dump());
  }
  return kOk;
}

int runSchema(const Options& options, Console& console) {
  Session session(options, console);
  // Needs only the plug-in: neither the declaration nor the state is loaded here.
  if (!session.startPlugin()) return kError;
  console.out(session.schema().raw.dump(2));
  return kOk;
}

}  // namespace host
