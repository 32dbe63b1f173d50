#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/state.h"
#include "host/state_file.h"
#include "host/state_lock.h"
#include "host/state_store.h"

namespace host {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "host-state-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string file(const std::string& name) const { return (fs::path(path_) / name).string(); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_))
      out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string path_;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ResourceState thing(const std::string& name, const std::string& id) {
  ResourceState r;
  r.address = {false, "t_check", name};
  r.id = id;
  r.attributes = compact(Json{{"id", id}, {"name", name}, {"secret", "s3cret"}});
  return r;
}

TEST(StateTest, TextRoundTripsEveryField) {
  State state;
  state.serial = 7;
  ResourceState a = thing("a", "/a/1");
  a.tainted = true;
  a.dependencies = {"data.t_source.s"};
  state.resources["t_check.a"] = a;
  state.resources["t_check.b"] = thing("b", "/b/2");
  state.pending["t_check.c"] = {{false, "t_check", "c"}, "2024-05-01T10:00:00Z", {{"name", "c"}}};
  const std::string text = stateText(state);
  auto parsed = parseState(text, "f");
  ASSERT_TRUE(parsed) << parsed.error().text;
  EXPECT_EQ(parsed->serial, 7);
  ASSERT_EQ(parsed->resources.size(), 2u);
  const auto& back = parsed->resources.at("t_check.a");
  EXPECT_TRUE(back.tainted);
  EXPECT_EQ(back.id, "/a/1");
  EXPECT_EQ(back.dependencies, a.dependencies);
  EXPECT_EQ(back.attributes, a.attributes);
  ASSERT_EQ(parsed->pending.size(), 1u);
  EXPECT_EQ(parsed->pending.at("t_check.c").look_for, Json({{"name", "c"}}));
  EXPECT_EQ(stateText(*parsed), text);
  // One resource per line keeps the file readable and its diffs small.
  EXPECT_NE(text.find("\n    {\"address\":\"t_check.b\""), std::string::npos) << text;
}

TEST(StateTest, MalformedStatesAreErrorsNamingTheProblem) {
  const std::pair<std::string, std::string> cases[] = {
      {"{", "not valid JSON"},
      {"[]", "not a state file"},
      {R"({"serial": 1})", "no \"format_version\""},
      {R"({"format_version": 9})", "state format version 9 is not supported"},
      {R"({"format_version": 1, "serial": "x"})", "\"serial\" must be a whole number"},
      {R"({"format_version": 1, "resources": {}})", "\"resources\" must be a list"},
      {R"({"format_version": 1, "resources": [{"address": "bad"}]})",
       "resources[0]: invalid address"},
      {R"({"format_version": 1, "resources": [{"address": "t.a", "attributes": {}}]})",
       "resources[0]: \"id\" must be a text"},
      {R"({"format_version": 1, "resources": [{"address": "t.a", "id": "1"}]})",
       "\"attributes\" must be an object"},
      {R"({"format_version": 1, "resources": [{"address": "t.a", "id": "1", "attributes": {}},
                                              {"address": "t.a", "id": "2", "attributes": {}}]})",
       "t.a appears twice"},
      {R"({"format_version": 1, "resources": [{"address": "data.t.a", "id": "1", "attributes": {}}]})",
       "is a data source"},
      // Missing what it must hold, or contradicting itself.
      {R"({"format_version": 1, "serial": 3, "pending_creates": []})",
       "s.json: not a whole state file: \"resources\" is missing"},
      {R"({"format_version": 1, "serial": 3, "resources": []})",
       "s.json: not a whole state file: \"pending_creates\" is missing"},
      {R"({"format_version": 1, "resources": [{"address": "t.a", "type": "t", "name": "b",
                                              "id": "1", "attributes": {}}], "pending_creates": []})",
       "s.json: resources[0]: \"address\" t.a disagrees with its \"name\" \"b\""},
      {R"({"format_version": 1, "resources": [],
           "pending_creates": [{"address": "t.a", "type": "u", "name": "a"}]})",
       "s.json: pending_creates[0]: \"address\" t.a disagrees with its \"type\" \"u\""},
      {R"({"format_version": 1, "serial": 1e400, "resources": [], "pending_creates": []})",
       "s.json: a number before byte 38 is out of range"},
  };
  for (const auto& [text, why] : cases) {
    auto parsed = parseState(text, "s.json");
    ASSERT_FALSE(parsed) << text;
    EXPECT_NE(parsed.error().text.find(why), std::string::npos) << text << "\n"
                                                                << parsed.error().text;
  }
}

// Attributes already in compact form are taken as they stand; every other
// form must still come out as the library's compact text of the same value.
TEST(StateTest, AttributesReadAreTheirCompactText) {
  const std::string cases[] = {
      R"({})",
      R"({"a":1,"b":[true,false,null],"c":{"d":"e"},"n":-12,"z":0})",
      R"({"esc":"q\" b\\ \b\f\n\r\t \u0001\u001f","x":[]})",
      R"({"a":"\u0008"})",            // a short form written long
      R"({"a":"\/"})",                // an escape the library never writes
      R"({"b":1,"a":2})",             // keys out of order
      R"({"a":1,"a":2})",             // a key given twice: the last wins
      R"({"ab!":1,"ab":2})",          // order of keys that share a start
      R"({ "a" : [ 1 , 2 ] })",       // white space
      R"({"f":1.5,"g":1e3,"h":-0})",  // numbers the library writes otherwise
      R"({"big":123456789012345678901234})",
      R"({"u":"caf\u00e9 é"})",  // beyond ASCII
      R"({"a":{"b":{"c":{"d":[{"e":{}}]}}}})",
  };
  for (const std::string& attributes : cases) {
    SCOPED_TRACE(attributes);
    const std::string text =
        R"({"format_version": 1, "resources": [{"address": "t.a", "id": "1", "attributes": )" +
        attributes + R"(, "tainted": false}], "pending_creates": []})";
    auto parsed = parseState(text, "s.json");
    ASSERT_TRUE(parsed) << parsed.error().text;
    EXPECT_EQ(parsed->resources.at("t.a").attributes, compact(Json::parse(attributes)));
  }
  // Attributes given twice, the last not an object: the last still wins.
  auto twice = parseState(
      R"({"format_version": 1, "resources": [{"address": "t.a", "id": "1", "attributes": {},
                                             "attributes": 5}]})",
      "s.json");
  ASSERT_FALSE(twice);
  EXPECT_NE(twice.error().text.find("\"attributes\" must be an object"), std::string::npos);
}

TEST(StateFileTest, MissingFileIsAnEmptyState) {
  TempDir dir;
  auto state = readStateFile(dir.file("none.json"));
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->resources.empty());
}

TEST(StateFileTest, WritesAreOwnerOnlyAndKeepThePreviousCopy) {
  TempDir dir;
  const std::string path = dir.file("s.json");
  ASSERT_TRUE(writeFileAtomically(path, "first"));
  ASSERT_TRUE(writeFileAtomically(path, "second"));
  EXPECT_EQ(slurp(path), "second");
  EXPECT_EQ(slurp(backupPath(path)), "first");
  for (const auto& p : {path, backupPath(path)}) {
    struct stat info {};
    ASSERT_EQ(::stat(p.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << p;
  }
  // No temporary file is left behind.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"s.json", "s.json.backup"}));
}

TEST(StateFileTest, AFailedWriteLeavesNothingBehind) {
  TempDir dir;
  const std::string path = dir.file("s.json");
  fs::create_directories(path + "/inside");  // a folder cannot be replaced by a file
  auto written = writeFileAtomically(path, "lost");
  ASSERT_FALSE(written);
  EXPECT_TRUE(fs::is_directory(path + "/inside"));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"s.json"}));
}

TEST(StateStoreTest, EveryChangeReachesTheFileAndWaitsSeeTheirOwn) {
  TempDir dir;
  const std::string path = dir.file("s.json");
  State initial;
  initial.serial = 3;
  initial.resources["t_check.old"] = thing("old", "/o/1");
  {
    StateStore store(path, initial);
    const uint64_t v = store.addPending({{false, "t_check", "new"}, "now", {}});
    ASSERT_TRUE(store.waitWritten(v));
    auto onDisk = readStateFile(path);
    ASSERT_TRUE(onDisk);
    EXPECT_TRUE(onDisk->pending.contains("t_check.new"));
    EXPECT_GT(onDisk->serial, 3);

    // Changes from many threads share writes; all of them land.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&store, i] {
        for (int j = 0; j < 25; ++j) {
          const std::string name = "n" + std::to_string(i) + "_" + std::to_string(j);
          store.addPending({{false, "t_check", name}, "now", {}});
          store.waitWritten(store.settleCreate("t_check." + name, thing(name, "/x/" + name)));
        }
      });
    }
    for (auto& t : threads)
      t.join();
    store.settleCreate("t_check.new", std::nullopt);
    store.removeResource("t_check.old");
  }  // the destructor writes what is left
  auto onDisk = readStateFile(path);
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(onDisk->resources.size(), 200u);
  EXPECT_TRUE(onDisk->pending.empty());
  EXPECT_FALSE(onDisk->resources.contains("t_check.old"));
}

TEST(StateStoreTest, AFailedWriteFailsTheWaitAndEveryLaterOne) {
  TempDir dir;
  StateStore store(dir.file("missing-folder/s.json"), State{});
  auto first = store.waitWritten(store.addPending({{false, "t_check", "a"}, "now", {}}));
  ASSERT_FALSE(first);
  EXPECT_NE(first.error().text.find("the state could not be written"), std::string::npos);
  EXPECT_FALSE(store.flush());
}

TEST(StateLockTest, ASecondRunIsRefusedAndTheLockGoesWithTheFirst) {
  TempDir dir;
  const std::string state = dir.file("s.json");
  std::string stale;
  auto first = StateLock::acquire(state, "apply", &stale);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_TRUE(stale.empty());
  auto second = StateLock::acquire(state, "destroy", &stale);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().text.find("is locked by another run (process " +
                                     std::to_string(::getpid()) + ", apply since "),
            std::string::npos)
      << second.error().text;
  first->reset();
  EXPECT_FALSE(fs::exists(lockPath(state)));
  EXPECT_TRUE(StateLock::acquire(state, "apply", &stale));
}

TEST(StateLockTest, ALockLeftByADeadRunIsTakenOver) {
  TempDir dir;
  const std::string state = dir.file("s.json");
  std::ofstream(lockPath(state)) << R"({"pid": 999999, "command": "apply", "started": "then"})";
  std::string stale;
  auto lock = StateLock::acquire(state, "apply", &stale);
  ASSERT_TRUE(lock) << lock.error().text;
  EXPECT_EQ(stale, "process 999999, apply since then");
}

}  // namespace
}  // namespace host
