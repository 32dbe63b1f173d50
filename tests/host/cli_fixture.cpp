/*
 * Gives each test a temporary folder of its own and runs the built gantrel-lite in it, with the
 * environment pointing at the fake plug-in and its store. A test writes a declaration, runs
 * commands, then compares the state with the service's objects. Each run copies env_ as it starts,
 * so changes to it reach later runs only. The folder goes when the test ends.
 */
#include "tests/host/cli_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/state_file.h"

namespace testing_host {

CliTest::CliTest() {
  // mkdtemp writes the final name over the six X characters, so it needs a buffer it may change.
  std::string pattern = (std::filesystem::temp_directory_path() / "host-cli-XXXXXX").string();
  dir_ = ::mkdtemp(pattern.data());
  env_["FAKE_STORE"] = path("service.json");
  env_["GANTREL_PLUGIN"] = FAKE_PLUGIN;
  env_["GANTREL_LOG"] = "";
  env_["GANTREL_LOG_PATH"] = "";
}

CliTest::~CliTest() {
  std::filesystem::remove_all(dir_);
}

void CliTest::write(const std::string& name, const std::string& text) const {
  std::ofstream(path(name)) << text;
}

std::string CliTest::read(const std::string& name) const {
  std::ifstream in(path(name));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool CliTest::exists(const std::string& name) const {
  return std::filesystem::exists(path(name));
}

void CliTest::declare(const Json& things, const Json& extra) const {
  Json declaration = extra;
  declaration["provider"] = {{"fake", {{"token", "t0ken"}}}};
  // An empty set adds no "resource" key, leaving whatever extra brought along.
  if (!things.empty()) declaration["resource"]["fake_thing"] = things;
  write("gantrel.json", declaration.dump(2));
}

RunSpec CliTest::spec(std::vector<std::string> args) const {
  RunSpec s;
  s.program = NIVORA_BINARY_DIR "/gantrel-lite";
  s.args = std::move(args);
  s.env = env_;
  s.cwd = dir_;
  return s;
}

RunResult CliTest::host(std::vector<std::string> args, const std::string& input) const {
  RunSpec s = spec(std::move(args));
  s.input = input;
  return run(s);
}

RunResult CliTest::applyOk() const {
  RunResult r = host({"apply", "-auto-approve"});
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  return r;
}

Json CliTest::state() const {
  auto read = host::readStateFile(path("gantrel.state.json"));
  // An unreadable state throws, which fails the test.
  if (!read) throw std::runtime_error(read.error().text);
  return Json::parse(host::stateText(*read));
}

Json CliTest::serviceObjects() const {
  // Before anything is stored there is no file, which counts as no objects.
  if (!exists("service.json")) return Json::object();
  return Json::parse(read("service.json"))["things"];
}

std::string describe(const RunResult& r) {
  return "exit " + std::to_string(r.exit_code) + " signal " + std::to_string(r.signal) +
         "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

}  // namespace testing_host
