// gantrel-lite: the reference host. Reads gantrel.json, drives the provider
// plug-in through the plug-in protocol, and keeps the state file.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/commands.h"
#include "host/state_lock.h"

namespace {

// Set by the signal thread and handed to the commands as options.interrupted. Atomic because
// threads share it, and global because the detached signal thread is not tied to the life of
// main's locals.
std::atomic<bool> interrupted = false;
// The commands get its address as options.changing. The signal thread reads it to choose between
// ending at once and letting the work finish; an interrupt that comes while it is false is not
// counted.
std::atomic<bool> changing = false;

// Signals are taken by one thread. Outside of changes an interrupt ends the
// run at once (nothing is lost: the state is written only while changing).
// While objects are being changed, the operations under way finish and are
// recorded and nothing new starts; a third interrupt gives up waiting.
void watchSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&set, s);
  // A signal mask belongs to a thread and is inherited by the threads it starts. Blocking here,
  // before others are started, leaves the sigwait() below to take these signals; unblocked, their
  // default action would end the process without removing the lock.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // The set is captured by copy, since this thread goes on after watchSignals() has returned.
  std::thread([set] {
    int count = 0;
    while (true) {
      int signal = 0;
      // A failed wait delivered no signal, so it must not count as an interrupt.
      if (sigwait(&set, &signal) != 0) continue;
      if (!changing) {
        // _Exit() runs no destructors, so the lock has to be removed by hand first. Status 130 is
        // the shell's 128 plus 2 for SIGINT, given here for SIGTERM and SIGHUP as well.
        host::removeHeldLock();
        std::cerr << "\nInterrupted.\n";
        std::_Exit(130);
      }
      ++count;
      // Nothing here clears the flag again: once asked to stop, the run stays asked.
      interrupted = true;
      if (count == 1) {
        std::cerr << "\nInterrupt received: finishing the operations under way and recording "
                     "them; nothing new starts.\n";
      } else if (count == 2) {
        std::cerr << "\nStill finishing the operations under way; interrupt once more to stop "
                     "waiting (creates under way are then named at the next run).\n";
      } else {
        // The work is given up where it stands, so the lock is removed here too; otherwise it
        // would outlast the process.
        host::removeHeldLock();
        std::cerr << "\nStopped without waiting.\n";
        std::_Exit(130);
      }
    }
  }).detach();
}

// The flags are written with one dash (-chdir DIR), as operators know them;
// CLI11 wants two for long names.
std::vector<std::string> normaliseFlags(int argc, char** argv) {
  // The long names that may be written with one dash. A new long option has to be added here as
  // well, or its one-dash form reaches CLI11 as a group of short flags.
  static const std::set<std::string> kLong = {
      "chdir", "parallelism", "state", "plugin",   "auto-approve", "detailed-exitcode",
      "help",  "version",     "var",   "var-file", "json",         "raw",
      "out",   "refresh",     "target"};
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Two characters or fewer, such as "-h", stay a short flag, and "--state" already has its two
    // dashes.
    if (arg.size() > 2 && arg[0] == '-' && arg[1] != '-') {
      // Cuts off the dash and any value: in "-var=a=b" the first '=' is at 4, so three characters
      // from 1 give "var". Without an '=' the length is huge and substr() takes all that is left.
      const std::string name = arg.substr(1, arg.find('=') - 1);
      if (kLong.contains(name)) arg = "-" + arg;
    }
    out.push_back(arg);
  }
  return out;
}

// The commands below a command, with their descriptions, as --help lists them.
std::string commandList(const CLI::App& at) {
  std::string out;
  // With a filter, CLI11 returns the commands defined; without one, those given on the command
  // line. The filter that accepts all is therefore needed to list the choices.
  for (const CLI::App* sub : at.get_subcommands([](const CLI::App*) { return true; })) {
    std::string name = sub->get_name();
    // Pads to ten columns so that the descriptions line up; a longer name is kept whole, not cut.
    name.resize(std::max<size_t>(name.size(), 10), ' ');
    out += "  " + name + "  " + sub->get_description() + "\n";
  }
  return out;
}

// Usage errors, worded for the operator: an unknown or missing command names
// the commands there are, and unexpected arguments are listed in the order
// given (CLI11 lists them reversed). Always exit 1.
int usageError(CLI::App& app, const CLI::ParseError& error) {
  // Passing true also gathers what the subcommands left over, not just the top level.
  const std::vector<std::string> left = app.remaining(true);
  CLI::App* at = &app;
  std::string path;  // the commands given, such as " state"
  // Follows the commands that were parsed down to the deepest one. For "state foo" it stops at
  // state with the path " state", so the message lists the commands below state.
  while (!at->get_subcommands().empty()) {
    at = at->get_subcommands().front();
    path += " " + at->get_name();
  }
  // A missing positional, such as the ID of import, raises RequiredError too. The minimum of
  // subcommands tells the cases apart: import asks for none, so its error goes on to app.exit()
  // below.
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
      at->get_require_subcommand_min() > 0 && at->get_subcommands().empty()) {
    // The first leftover that is not a flag is taken for the mistyped command; with none, the
    // message says that a command is missing.
    const auto word = std::find_if(left.begin(), left.end(),
                                   [](const std::string& arg) { return !arg.starts_with("-"); });
    std::cerr << (word != left.end() ? "Error: unknown command" + path + " " + *word
                                     : "Error: a command is required after gantrel-lite" + path)
              << "\n\nCommands" << (path.empty() ? "" : " of" + path) << ":\n"
              << commandList(*at) << "\nRun gantrel-lite --help for more information.\n";
    return 1;
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !left.empty()) {
    std::string listed;
    for (const auto& arg : left)
      listed += (listed.empty() ? "" : " ") + arg;
    std::cerr << (left.size() > 1 ? "The following arguments were not expected: "
                                  : "The following argument was not expected: ")
              << listed << "\nRun with --help for more information.\n";
    return 1;
  }
  // exit() prints the help, the version or the message. CLI11's own error codes are folded into 1,
  // which keeps 2 free for plan -detailed-exitcode.
  return app.exit(error) == 0 ? 0 : 1;  // --help and --version succeed
}

// A variable that is set but empty gives "", not the fallback.
std::string envOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  // The planning walk runs as many threads as there are cores, and the C
  // library would give each its own heap, whose freed blocks the others
  // cannot reuse. Eight heaps keep a large run's memory near what it holds;
  // two were measured to slow a 5,000-resource apply by a third. A setting
  // of the operator's own (MALLOC_ARENA_MAX) is left as it is.
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) ::mallopt(M_ARENA_MAX, 8);
  // CLI11 keeps references to these and the later option variables and fills them during parse(),
  // so they must live until then.
  host::Options options;
  std::string chdir;
  std::string importAddress, importId;
  std::vector<std::string> removeAddresses;

  CLI::App app{
      "gantrel-lite: plans and applies a declaration (gantrel.json) through the provider plug-in, "
      "and keeps the state (gantrel.state.json)."};
  app.name("gantrel-lite");
  app.set_version_flag("--version", std::string("gantrel-lite ") + GANTREL_LITE_VERSION);
  // Exactly one command must be given, which dispatch below relies on.
  app.require_subcommand(1);
  // Lets options of the program follow the command, as in "plan -state FILE". Subcommands copy
  // this setting when they are added, so it has to come before them.
  app.fallthrough();
  app.footer(
      "Flags take one dash or two (-chdir DIR, --chdir DIR).\n"
      "Environment: GANTREL_PLUGIN (the plug-in), GANTREL_LOG_PATH (file for the plug-in's "
      "log), GANTREL_LOG=LEVEL (trace, debug, info, warn or error: show the log from that "
      "level up).\n"
      "Exit status: 0 success, 1 error; plan -detailed-exitcode: 2 when there are changes.");
  app.add_option("--chdir", chdir, "Work in DIR (declaration and state are found there)")
      ->option_text("DIR");
  app.add_option("--state", options.state_path, "State file (default gantrel.state.json)")
      ->option_text("FILE");
  app.add_option("--plugin", options.plugin_flag,
                 "Plug-in to run (default: GANTREL_PLUGIN, else gantrel-provider-nivora beside "
                 "this program)")
      ->option_text("PATH");
  app.add_option("--parallelism", options.parallelism, "Operations run at once (default 10)")
      ->option_text("N")
      ->check(CLI::Range(1, 1000));

  // A vector option would otherwise go on taking the words that follow: in "apply -var a=1 FILE"
  // the plan file would become a second assignment. With extra arguments off, each -var takes one
  // value.
  app.add_option("--var", options.variables.assignments,
                 "Set a variable of the declaration (repeatable; wins over -var-file)")
      ->option_text("NAME=VALUE")
      ->allow_extra_args(false);
  app.add_option("--var-file", options.variables.files,
                 "Read variable values from a JSON object in FILE (repeatable)")
      ->option_text("FILE")
      ->allow_extra_args(false);

  auto* validate = app.add_subcommand("validate", "Check the declaration and the configurations");
  auto* plan = app.add_subcommand("plan", "Show what apply would change");
  plan->add_flag("--detailed-exitcode", options.detailed_exitcode,
                 "Exit 0 without changes, 2 with changes, 1 on error");
  plan->add_flag("--json", options.json,
                 "Print the plan as JSON (docs/host-json.md); progress goes to standard error");
  plan->add_option("--out", options.plan_out,
                   "Save the plan to FILE, for apply FILE to make exactly these changes")
      ->option_text("FILE");
  std::string planFile;
  auto* apply = app.add_subcommand("apply", "Make the service match the declaration");
  apply->add_flag("--auto-approve", options.auto_approve, "Apply without asking");
  apply->add_option("PLAN", planFile,
                    "A plan saved by plan -out: applied as it is, without planning again or "
                    "asking; refused when the state or the declaration changed since");
  auto* destroy = app.add_subcommand("destroy", "Destroy every object in the state");
  destroy->add_flag("--auto-approve", options.auto_approve, "Destroy without asking");
  // The three commands fill the same fields of options, which cannot clash because one command
  // runs. As -refresh is a flag, its value must be joined with '=', not given as a separate word.
  for (CLI::App* command : {plan, apply, destroy}) {
    command->add_flag("--refresh", options.refresh,
                      "-refresh=false: use the state as stored, reading no object from the "
                      "service");
    command
        ->add_option("--target", options.targets,
                     command == destroy ? "Destroy only ADDRESS and what depends on it (repeatable)"
                                        : "Plan only ADDRESS and what it depends on (repeatable)")
        ->option_text("ADDRESS")
        ->allow_extra_args(false);
  }
  auto* import = app.add_subcommand("import", "Bring an existing object under management");
  import->add_option("ADDRESS", importAddress, "Declared address, such as nivora_check.web")
      ->required();
  import->add_option("ID", importId, "The object's identifier, such as /check_bundle/12")
      ->required();
  auto* refresh = app.add_subcommand("refresh", "Update the state from the service");
  // Filled by both "show" and "state show"; it stays empty when show is given no address.
  std::string showAddress;
  auto* show = app.add_subcommand("show", "Show the state (sensitive values hidden)");
  show->add_flag("--json", options.json, "Print the state as JSON (docs/host-json.md)");
  show->add_option("ADDRESS", showAddress, "Only this resource, such as nivora_check.web");
  auto* schema = app.add_subcommand("schema", "Print the provider schema as JSON");
  std::string outputName;
  bool outputJson = false, outputRaw = false;
  auto* output = app.add_subcommand(
      "output", "Show the outputs kept in the state (a sensitive one only when named)");
  output->add_option("NAME", outputName, "The output to show");
  output->add_flag("--json", outputJson, "As JSON");
  output->add_flag("--raw", outputRaw, "A text as it is, without quotes");
  auto* state = app.add_subcommand("state", "Inspect or edit the state");
  state->require_subcommand(1);
  auto* list = state->add_subcommand("list", "List the resources in the state");
  auto* remove =
      state->add_subcommand("rm", "Forget resources (the objects on the service stay as they are)");
  remove->add_option("ADDRESS", removeAddresses, "Addresses to forget")->required();
  auto* resolve = state->add_subcommand(
      "resolve", "Look pending creates up on the service: import what they made, forget the rest");
  auto* stateShow = state->add_subcommand("show", "Show one resource of the state");
  stateShow->add_option("ADDRESS", showAddress, "The resource, such as nivora_check.web")
      ->required();

  auto args = normaliseFlags(argc, argv);
  // CLI11 takes the words of a vector from its back, so the first argument must come last.
  std::reverse(args.begin(), args.end());
  try {
    // --help and --version also leave parse() by an exception, so they end in usageError() as
    // well.
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    return usageError(app, e);
  }

  // Relative paths opened from here on, such as the state file's, are found from DIR. The change
  // therefore comes before any command runs.
  if (!chdir.empty() && ::chdir(chdir.c_str()) != 0) {
    std::cerr << "Error: cannot change to the folder " << chdir << ": " << std::strerror(errno)
              << "\n";
    return 1;
  }
  options.log_path = envOr("GANTREL_LOG_PATH", "");
  const host::LogSetting log = host::logSetting(envOr("GANTREL_LOG", ""));
  // A level that cannot be read is reported but does not stop the run; logSetting() has then
  // chosen kTrace.
  if (!log.warning.empty()) std::cerr << "Warning: " << log.warning << "\n";
  options.log_level = log.level;
  options.interrupted = &interrupted;
  options.changing = &changing;
  // Must come before dispatch() so that threads the commands start inherit the blocked signals.
  // Usage errors have already returned by now, with the signals still at their defaults.
  watchSignals();

  host::Console console;
  auto dispatch = [&]() -> int {
    // An App converts to true when its command was given. Since just one was, the order of these
    // tests does not matter.
    if (*validate) {
      options.unset_variables_unknown = true;  // validate needs no values
      return host::runValidate(options, console);
    }
    if (*plan) return host::runPlan(options, console);
    if (*apply) {
      // A saved plan takes a separate path, which is given the file's name; without one, apply
      // goes through runApply().
      return planFile.empty() ? host::runApply(options, console)
                              : host::runApplyPlan(options, console, planFile);
    }
    if (*destroy) return host::runDestroy(options, console);
    if (*import) return host::runImport(options, console, importAddress, importId);
    if (*refresh) return host::runRefresh(options, console);
    if (*show || *stateShow) return host::runShow(options, console, showAddress);
    if (*schema) return host::runSchema(options, console);
    if (*output) return host::runOutput(options, console, outputName, outputJson, outputRaw);
    if (*list) return host::runStateList(options, console);
    if (*remove) return host::runStateRemove(options, console, removeAddresses);
    if (*resolve) return host::runStateResolve(options, console);
    return 1;
  };
  try {
    return dispatch();
  } catch (const std::exception& e) {
    // The last line of defence: a fault is an error, not a crash.
    std::cerr << "Error: internal error: " << e.what() << "\n";
    return 1;
  }
}
