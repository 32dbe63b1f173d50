// A working folder with a declaration, and gantrel-lite run in it against
// the fake plug-in whose objects live in a file of that folder.
#ifndef TESTS_HOST_CLI_FIXTURE_H_
#define TESTS_HOST_CLI_FIXTURE_H_

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/value.h"
#include "tests/host/process.h"

namespace testing_host {

using host::Json;

class CliTest : public ::testing::Test {
 protected:
  CliTest();
  ~CliTest() override;

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void write(const std::string& name, const std::string& text) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

  // Writes gantrel.json with these fake_thing resources (name -> attributes).
  void declare(const Json& things, const Json& extra = Json::object()) const;
  RunSpec spec(std::vector<std::string> args) const;
  RunResult host(std::vector<std::string> args, const std::string& input = "") const;
  // apply -auto-approve, expected to succeed.
  RunResult applyOk() const;

  Json state() const;           // the state file with its journal, as a run reads it
  Json serviceObjects() const;  // the fake plug-in's objects: id -> state

  std::map<std::string, std::string> env_;

 private:
  std::string dir_;
};

std::string describe(const RunResult& r);

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Where part stands in text; a failure of the test when it is missing.
inline size_t position(const std::string& text, const std::string& part) {
  const size_t at = text.find(part);
  EXPECT_NE(at, std::string::npos) << "missing: " << part << "\nin:\n" << text;
  return at;
}

}  // namespace testing_host

#endif  // TESTS_HOST_CLI_FIXTURE_H_
