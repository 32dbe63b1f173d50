/*
 * Exercises the state from its text form up to the store and the lock. stateText() and
 * parseState() must undo each other, and bad input must be refused with its problem named. On
 * disk, a write keeps the previous copy, changes gather in a journal beside the state file,
 * readStateFile() applies that journal, and a fold moves it into the file. The serial ties file
 * and journal together. Crashes are imitated by journals written by hand, or by a store that is
 * destroyed without fold().
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/state.h"
#include "host/state_file.h"
#include "host/state_journal.h"
#include "host/state_lock.h"
#include "host/state_store.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// Owns a fresh folder for one test and deletes it with everything inside at the end of the scope.
// Declare it before a store or lock that uses it, so that the folder outlives them.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "host-state-XXXXXX").string();
    // mkdtemp replaces the six X in place, which is why the pattern is a writable string.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string file(const std::string& name) const { return (fs::path(path_) / name).string(); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_))
      out.push_back(e.path().filename());
    // A folder is listed in no fixed order; sorting lets tests compare the whole list.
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

// The id and name appear both as fields and inside the attributes. Tests that measure sizes rely
// on this: a long id is written twice.
ResourceState thing(const std::string& name, const std::string& id) {
  ResourceState r;
  r.address = {false, "t_check", name};
  r.id = id;
  r.attributes = compact(Json{{"id", id}, {"name", name}, {"secret", "s3cret"}});
  return r;
}

// The two resources differ on purpose: "a" sets the optional fields and "b" leaves them at their
// defaults, so both the written and the omitted form are read back.
TEST(StateTest, TextRoundTripsEveryField) {
  State state;
  state.serial = 7;
  ResourceState a = thing("a", "/a/1");
  a.tainted = true;
  a.dependencies = {"data.t_source.s"};
  a.sensitive_attributes = {"name", "rule[0].val"};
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
  EXPECT_EQ(back.sensitive_attributes, a.sensitive_attributes);
  // Left out where there are none, so those lines read as before.
  EXPECT_TRUE(parsed->resources.at("t_check.b").sensitive_attributes.empty());
  EXPECT_EQ(resourceLine(thing("b", "/b/2")).find("sensitive_attributes"), std::string::npos);
  ASSERT_EQ(parsed->pending.size(), 1u);
  EXPECT_EQ(parsed->pending.at("t_check.c").look_for, Json({{"name", "c"}}));
  // Comparing the text again covers fields that are not checked one by one above.
  EXPECT_EQ(stateText(*parsed), text);
  // One resource per line keeps the file readable and its diffs small.
  EXPECT_NE(text.find("\n    {\"address\":\"t_check.b\""), std::string::npos) << text;
}

// A file as the host writes it is read line by line; any other layout of
// the same state is parsed whole. Both read the same.
TEST(StateTest, AStateReadsTheSameInAnyLayout) {
  State state;
  state.serial = 3;
  ResourceState a = thing("a", "/a/1");
  a.dependencies = {"t_check.b"};
  a.sensitive_attributes = {"name"};
  state.resources["t_check.a"] = a;
  ResourceState b = thing("b", "/b/\"2\"");
  // The name's value contains text that looks like the attributes member, and a nested key bears
  // that name too. A reader that searches for the word instead of following strings and nesting
  // would cut the line in the wrong place.
  b.attributes = R"({"id":"/b/\"2\"","name":",\"attributes\":{}","nested":{"attributes":[1]}})";
  state.resources["t_check.b"] = b;
  state.pending["t_check.c"] = {{false, "t_check", "c"}, "2024-05-01T10:00:00Z", {{"name", "c"}}};
  state.outputs["o"] = {Json::array({1, "x"}), true};
  // With no resources at all the lists are empty, a layout the line reader must recognise as well.
  State empty;
  empty.serial = 1;
  for (const State& s : {state, empty}) {
    const std::string text = stateText(s);
    // The same state as the host writes it, indented by two, and on a single line. Parsing and
    // dumping also sorts the keys, so "attributes" no longer comes last in a resource.
    const std::string layouts[] = {text, Json::parse(text).dump(2), Json::parse(text).dump()};
    for (const std::string& layout : layouts) {
      auto parsed = parseState(layout, "f");
      ASSERT_TRUE(parsed) << parsed.error().text << "\n" << layout;
      // Written out again, every layout must give the host's own text, which shows that nothing
      // was lost or read differently.
      EXPECT_EQ(stateText(*parsed), text) << layout;
    }
  }
  // A comma after the last resource is no JSON, in this layout too.
  std::string trailing = stateText(state);
  trailing.insert(trailing.find("\n  ],\n  \"pending_creates\""), ",");
  EXPECT_FALSE(parseState(trailing, "f")) << trailing;
  // A resource listed twice is named, whatever the layout.
  std::string twice = stateText(state);
  const std::string line = resourceLine(a);
  // The copy goes in before the original with the file's own separator, so the text stays valid
  // JSON and the repeated address is its only fault.
  twice.insert(twice.find(line), line + ",\n    ");
  auto parsed = parseState(twice, "f");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().text, "f: t_check.a appears twice");
}

// The lines the store keeps are written without building a document; they
// must be what the library writes for the same members, attributes last.
TEST(StateTest, LinesAreSpeltAsTheLibrarySpellsThem) {
  // Characters whose spelling could differ between two writers: a quote and a backslash, a letter
  // of two bytes, a tab and the delete character.
  const std::string names[] = {"web", "we\"b\\", "caf\u00e9", "tab\there", "del\x7f"};
  for (const std::string& name : names) {
    ResourceState r;
    r.address = {false, "t_" + name, name};
    r.id = "/c/" + name;
    r.attributes = R"({"id":"x"})";
    // The length in bytes merely varies the flag: "web" has 3 and gives false, the name with the
    // tab has 8 and gives true.
    r.tainted = name.size() % 2 == 0;
    r.dependencies = {"t.a", "t." + name};
    // One name goes without the list, so the line that leaves the member out is compared too.
    if (name != "web") r.sensitive_attributes = {"key", "http[0]." + name};
    Json head{{"address", r.address.text()}, {"type", r.address.type},
              {"name", r.address.name},      {"id", r.id},
              {"tainted", r.tainted},        {"dependencies", r.dependencies}};
    if (!r.sensitive_attributes.empty()) head["sensitive_attributes"] = r.sensitive_attributes;
    const std::string expected = compact(head);
    // The library's text loses its closing brace and the attributes are put in its place, since a
    // resource line carries them last whatever the sorted order of keys would be.
    EXPECT_EQ(resourceLine(r),
              expected.substr(0, expected.size() - 1) + R"(,"attributes":{"id":"x"}})");

    const PendingCreate p{r.address, "2024-05-01T10:00:00Z", {{"name", name}}};
    EXPECT_EQ(pendingLine(p), compact(Json{{"address", p.address.text()},
                                           {"type", p.address.type},
                                           {"name", p.address.name},
                                           {"started", p.started},
                                           {"look_for", p.look_for}}));
  }
}

TEST(StateTest, MalformedStatesAreErrorsNamingTheProblem) {
  // Some cases break several rules, and the expected words show which complaint must appear: a
  // serial of "x" is reported although "resources" is missing as well. In the out-of-range case
  // the number 1e400 ends at byte 37, so the message points just before byte 38.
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
      {R"({"format_version": 1, "resources": [{"address": "t.a", "id": "1", "attributes": {},
                                              "sensitive_attributes": "name"}],
           "pending_creates": []})",
       "s.json: resources[0]: \"sensitive_attributes\" must be a list"},
      {R"({"format_version": 1, "resources": [{"address": "t.a", "id": "1", "attributes": {},
                                              "sensitive_attributes": [1]}],
           "pending_creates": []})",
       "s.json: resources[0]: \"sensitive_attributes\" must hold texts"},
  };
  for (const auto& [text, why] : cases) {
    auto parsed = parseState(text, "s.json");
    ASSERT_FALSE(parsed) << text;
    // The expected words may stand anywhere in the message; those that begin with "s.json:" also
    // check that the file is named.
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
    // Another member follows the attributes, so the reader has to find where they end by itself
    // and cannot take the rest of the object.
    const std::string text =
        R"({"format_version": 1, "resources": [{"address": "t.a", "id": "1", "attributes": )" +
        attributes + R"(, "tainted": false}], "pending_creates": []})";
    auto parsed = parseState(text, "s.json");
    ASSERT_TRUE(parsed) << parsed.error().text;
    // The expected text comes from parsing and writing the value with the library, so a shortcut
    // that copies the input must notice every form the library would spell differently.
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

// A first run has no file yet, so absence must not be an error. The folder is new and holds no
// journal either.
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
  // The first write has nothing to preserve; the second turns "first" into the backup. Two writes
  // are thus the least that shows both files.
  ASSERT_TRUE(writeFileAtomically(path, "second"));
  EXPECT_EQ(slurp(path), "second");
  EXPECT_EQ(slurp(backupPath(path)), "first");
  for (const auto& p : {path, backupPath(path)}) {
    struct stat info {};
    ASSERT_EQ(::stat(p.c_str(), &info), 0);
    // The mask drops the file type and leaves the permission bits: 0600 is read and write for the
    // owner alone. The backup holds the same attributes and needs the same protection.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << p;
  }
  // No temporary file is left behind.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"s.json", "s.json.backup"}));
}

TEST(StateFileTest, AFailedWriteLeavesNothingBehind) {
  TempDir dir;
  const std::string path = dir.file("s.json");
  // The folder bears the name of the state file itself and is not empty, so the write fails when
  // the new content should take that name.
  fs::create_directories(path + "/inside");  // a folder cannot be replaced by a file
  auto written = writeFileAtomically(path, "lost");
  ASSERT_FALSE(written);
  EXPECT_TRUE(fs::is_directory(path + "/inside"));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"s.json"}));
}

// What a crash leaves: the state file (serial 5, holding t_check.a) and a
// journal cut off at some point of its writing.
bool leaveCrashedRun(const std::string& path, const std::string& journal) {
  // The base has one resource and serial 5, which the expected results of the journal tests count
  // from.
  State base;
  base.serial = 5;
  base.resources["t_check.a"] = thing("a", "/x/a");
  if (!writeStateFile(path, base)) return false;
  // The journal is written directly and not through a store, so it can stop in the middle of a
  // record. An empty text still creates the file.
  std::ofstream(journalPath(path), std::ios::binary) << journal;
  return true;
}

TEST(StateJournalTest, AJournalCutShortAnywhereIsReadUpToItsLastWholeRecord) {
  // The header names the serial of the state file that the records build on. Serial 5 matches the
  // file left by leaveCrashedRun(), so the records apply.
  const std::string header = "{\"journal_version\":1,\"state_serial\":5}\n";
  const std::string putB = putRecord(resourceLine(thing("b", "/x/b")));
  // The record announces a create before its answer is known; a later put or settle for the same
  // address takes the pending entry away.
  const std::string pendingC = pendingRecord(pendingLine({{false, "t_check", "c"}, "now", {}}));
  struct Case {
    std::string name, journal;
    std::vector<std::string> resources, pending;
    int64_t serial;
  };
  // Applying at least one whole record raises the serial once, from 5 to 6, however many follow;
  // with none it stays 5. The newline completes a record, so one that lacks only that is dropped.
  // A header with serial 4 against a file at 5 means the records are already in the file, and
  // applying them again would be wrong.
  const Case cases[] = {
      {"created, nothing written", "", {"t_check.a"}, {}, 5},
      {"header cut short", header.substr(0, 20), {"t_check.a"}, {}, 5},
      {"header only", header, {"t_check.a"}, {}, 5},
      {"last record cut short",
       header + putB + putB.substr(0, 30),
       {"t_check.a", "t_check.b"},
       {},
       6},
      {"last record whole but for its newline",
       header + putB + pendingC.substr(0, pendingC.size() - 1),
       {"t_check.a", "t_check.b"},
       {},
       6},
      {"pending create sent", header + pendingC, {"t_check.a"}, {"t_check.c"}, 6},
      {"pending create answered",
       header + pendingC + putRecord(resourceLine(thing("c", "/x/c"))),
       {"t_check.a", "t_check.c"},
       {},
       6},
      {"pending create that made nothing",
       header + pendingC + settleRecord("t_check.c"),
       {"t_check.a"},
       {},
       6},
      {"destroyed", header + removeRecord("t_check.a"), {}, {}, 6},
      {"records in space written ahead",
       header + putB + std::string(4096, '\0'),
       {"t_check.a", "t_check.b"},
       {},
       6},
      {"last record cut short in space written ahead",
       header + putB + pendingC.substr(0, 30) + std::string(4096, '\0'),
       {"t_check.a", "t_check.b"},
       {},
       6},
      // One write whose later block reached the disk and an earlier not:
      // none of it was acknowledged.
      {"a later block on disk, an earlier one not",
       header + putB + std::string(64, '\0') + pendingC +
           putRecord(resourceLine(thing("c", "/x/c"))) + std::string(64, '\0'),
       {"t_check.a", "t_check.b"},
       {},
       6},
      {"folded, not yet removed",
       "{\"journal_version\":1,\"state_serial\":4}\n" + putB,
       {"t_check.a"},
       {},
       5},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.file("s.json");
    ASSERT_TRUE(leaveCrashedRun(path, c.journal));
    auto read = readStateFile(path);
    ASSERT_TRUE(read) << c.name << ": " << read.error().text;
    std::vector<std::string> resources, pending;
    for (const auto& [address, _] : read->resources)
      resources.push_back(address);
    for (const auto& [address, _] : read->pending)
      pending.push_back(address);
    EXPECT_EQ(resources, c.resources) << c.name;
    EXPECT_EQ(pending, c.pending) << c.name;
    EXPECT_EQ(read->serial, c.serial) << c.name;
    // A record from the journal must give the same compact attributes as the resource it was made
    // from, not only the same address.
    if (read->resources.contains("t_check.b")) {
      EXPECT_EQ(read->resources["t_check.b"].attributes, thing("b", "/x/b").attributes);
    }

    // The next run that holds the lock writes it into the file.
    ASSERT_TRUE(foldJournal(path)) << c.name;
    EXPECT_FALSE(fs::exists(journalPath(path))) << c.name;
    // The file is parsed on its own here. readStateFile() would also apply a journal that was
    // still there and could hide an incomplete fold.
    auto folded = parseState(slurp(path), path);
    ASSERT_TRUE(folded) << c.name;
    EXPECT_EQ(stateText(*folded), stateText(*read)) << c.name;
  }
}

TEST(StateJournalTest, ADamagedOrForeignJournalIsAnErrorAndChangesNothing) {
  const std::string header = "{\"journal_version\":1,\"state_serial\":5}\n";
  const std::string putB = putRecord(resourceLine(thing("b", "/x/b")));
  // The first case differs from a journal cut short: a broken line with a whole record after it
  // cannot be the end of an interrupted write, so it is refused and not dropped. Likewise serial 2
  // is too far behind a file at 5 to be a journal already folded, which would have 4.
  const std::pair<std::string, std::string> cases[] = {
      {header + "{\"put\": {\"addr\n" + putB, "s.json.journal: line 2 is not a journal record"},
      {"{\"journal_version\":1,\"state_serial\":2}\n" + putB,
       "s.json.journal: records changes to serial 2 of the state, but the state file has serial 5"},
      {header + "{\"drop\":\"t_check.a\"}\n",
       "s.json.journal: line 2: unknown journal record \"drop\""},
      {"{\"journal_version\":7,\"state_serial\":5}\n", "journal version 7 is not supported"},
      {"[1]\n", "not a state journal"},
  };
  for (const auto& [journal, message] : cases) {
    TempDir dir;
    const std::string path = dir.file("s.json");
    ASSERT_TRUE(leaveCrashedRun(path, journal));
    auto read = readStateFile(path);
    ASSERT_FALSE(read) << message;
    EXPECT_NE(read.error().text.find(message), std::string::npos) << read.error().text;
    EXPECT_NE(read.error().text.find("The state file and its journal are left as they are"),
              std::string::npos);
    EXPECT_FALSE(foldJournal(path));
    // A failed fold must keep the journal byte for byte, since it may hold the only record of what
    // was created.
    EXPECT_EQ(slurp(journalPath(path)), journal);
  }
}

TEST(StateStoreTest, EveryChangeReachesTheJournalAndTheFoldWritesItWhole) {
  TempDir dir;
  const std::string path = dir.file("s.json");
  State initial;
  // Later checks count from this serial: 4 once the journal is applied, 5 after the second store
  // folds.
  initial.serial = 3;
  initial.resources["t_check.old"] = thing("old", "/o/1");
  ASSERT_TRUE(writeStateFile(path, initial));
  {
    StateStore store(path, initial);
    const uint64_t v = store.addPending({{false, "t_check", "new"}, "now", {}});
    // A change returns a version, and waiting for that version is what tells the caller it has
    // been written. The read that follows is meaningful only after this wait succeeds.
    ASSERT_TRUE(store.waitWritten(v));
    // Reading while the store is still open goes through the state file and the journal, just as a
    // run after a crash would.
    auto onDisk = readStateFile(path);
    ASSERT_TRUE(onDisk);
    EXPECT_TRUE(onDisk->pending.contains("t_check.new"));
    EXPECT_EQ(onDisk->serial, 4);

    // Changes from many threads share writes; all of them land.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      // The index is captured by value because the loop goes on changing it. The store is captured
      // by reference, so the threads must be joined before its scope ends.
      threads.emplace_back([&store, i] {
        for (int j = 0; j < 25; ++j) {
          const std::string name = "n" + std::to_string(i) + "_" + std::to_string(j);
          store.addPending({{false, "t_check", name}, "now", {}});
          // Only the settling change is waited for. It replaces the pending entry with the
          // finished resource.
          store.waitWritten(store.settleCreate("t_check." + name, thing(name, "/x/" + name)));
        }
      });
    }
    for (auto& t : threads)
      t.join();
    // Without a resource the create counts as having made nothing: the pending entry goes and no
    // resource takes its place. Neither this change nor the next is waited for, which leaves them
    // to the destructor.
    store.settleCreate("t_check.new", std::nullopt);
    store.removeResource("t_check.old");
  }  // the destructor writes what is left to the journal, as a crash leaves it
  auto withJournal = readStateFile(path);
  ASSERT_TRUE(withJournal);
  // Eight threads with 25 names each make 200. The "old" resource was removed and "new" never
  // became one, so neither adds to the count.
  EXPECT_EQ(withJournal->resources.size(), 200u);
  EXPECT_TRUE(withJournal->pending.empty());
  EXPECT_FALSE(withJournal->resources.contains("t_check.old"));

  // A later run goes on from it and folds at its end.
  {
    // The second store starts from the state as read, while the first one's journal is still on
    // disk. It must carry on without losing those 200 resources.
    StateStore store(path, *withJournal);
    store.removeResource("t_check.n0_0");
    ASSERT_TRUE(store.fold());
  }
  EXPECT_FALSE(fs::exists(journalPath(path)));
  auto folded = parseState(slurp(path), path);
  ASSERT_TRUE(folded);
  EXPECT_EQ(folded->resources.size(), 199u);
  EXPECT_EQ(folded->serial, 5);
  // The backup is the file from before either store ran, so the journal's changes reached the
  // state file without pushing that copy out.
  EXPECT_EQ(readStateFile(backupPath(path))->serial, 3);
}

TEST(StateStoreTest, AChangeWritesWhatChangedNotTheState) {
  TempDir dir;
  const std::string path = dir.file("s.json");
  State initial;
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "r" + std::to_string(i);
    initial.resources["t_check." + name] = thing(name, "/x/" + name);
  }
  ASSERT_TRUE(writeStateFile(path, initial));
  const auto fileSize = fs::file_size(path);
  StateStore store(path, initial);
  // Waiting ensures the change is written before the sizes are compared; otherwise an unchanged
  // state file would prove nothing.
  ASSERT_TRUE(store.waitWritten(store.putResource(thing("r7", "/x/changed"))));
  EXPECT_EQ(fs::file_size(path), fileSize);
  // Two thousand resources could not fit into 300 bytes, so the bound holds only if the journal
  // carries little more than the changed one.
  EXPECT_LT(fs::file_size(journalPath(path)), 300u);
}

TEST(StateStoreTest, ChangesPastTheSpaceWrittenAheadAreAllRead) {
  TempDir dir;
  const std::string path = dir.file("s.json");
  ASSERT_TRUE(writeStateFile(path, State{}));
  const std::string large(20000, 'x');  // a few records fill the space ahead
  {
    StateStore store(path, State{});
    for (int i = 0; i < 40; ++i) {
      const std::string name = "r" + std::to_string(i);
      // Waiting inside the loop keeps the changes from being gathered into one large write, so the
      // journal has to grow in steps.
      ASSERT_TRUE(store.waitWritten(store.putResource(thing(name, large + name))));
    }
    store.removeResource("t_check.r0");
    // The removal was not waited for by its version; flush() covers whatever is still unwritten
    // and reports whether that succeeded.
    ASSERT_TRUE(store.flush());
  }  // not folded, as a crash leaves it
  // The bound is 40 times 20000, or 800000 bytes. Each record holds the long id twice, in its
  // field and in its attributes, so the true size is well above it.
  EXPECT_GT(fs::file_size(journalPath(path)), 40u * large.size());
  auto read = readStateFile(path);
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(read->resources.size(), 39u);
  EXPECT_FALSE(read->resources.contains("t_check.r0"));
  // The last resource put is the one farthest into the journal, and its full id shows that reading
  // did not stop at an earlier boundary.
  EXPECT_EQ(read->resources["t_check.r39"].id, large + "r39");
}

TEST(StateStoreTest, AFailedWriteFailsTheWaitAndEveryLaterOne) {
  TempDir dir;
  // The folder does not exist, so nothing can be written beside the state file. Building the store
  // reports no error; the failure first shows in the wait.
  StateStore store(dir.file("missing-folder/s.json"), State{});
  auto first = store.waitWritten(store.addPending({{false, "t_check", "a"}, "now", {}}));
  ASSERT_FALSE(first);
  EXPECT_NE(first.error().text.find("the state could not be written"), std::string::npos);
  // No new change is made here. The earlier failure must persist, or a caller could take a later
  // success to mean that everything was saved.
  EXPECT_FALSE(store.flush());
  EXPECT_FALSE(store.fold());
}

TEST(StateLockTest, ASecondRunIsRefusedAndTheLockGoesWithTheFirst) {
  TempDir dir;
  const std::string state = dir.file("s.json");
  std::string stale;
  auto first = StateLock::acquire(state, "apply", &stale);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_TRUE(stale.empty());
  // The second attempt comes from the same process, so holding the lock already does not entitle a
  // process to take it again.
  auto second = StateLock::acquire(state, "destroy", &stale);
  ASSERT_FALSE(second);
  // The message must name this process and the command of the holder, "apply", not the "destroy"
  // that was refused.
  EXPECT_NE(second.error().text.find("is locked by another run (process " +
                                     std::to_string(::getpid()) + ", apply since "),
            std::string::npos)
      << second.error().text;
  // Giving up the first lock also removes its file, and only then can the next attempt succeed.
  first->reset();
  EXPECT_FALSE(fs::exists(lockPath(state)));
  EXPECT_TRUE(StateLock::acquire(state, "apply", &stale));
}

TEST(StateLockTest, ALockLeftByADeadRunIsTakenOver) {
  TempDir dir;
  const std::string state = dir.file("s.json");
  // No lock object stands behind this file, only the text a run would leave. The takeover depends
  // on process 999999 not running on the test machine.
  std::ofstream(lockPath(state)) << R"({"pid": 999999, "command": "apply", "started": "then"})";
  std::string stale;
  auto lock = StateLock::acquire(state, "apply", &stale);
  ASSERT_TRUE(lock) << lock.error().text;
  // The description of the previous holder is built from the file's three members, "then" being
  // the start time written above. The caller gets it along with the lock and can tell the
  // operator.
  EXPECT_EQ(stale, "process 999999, apply since then");
}

}  // namespace
}  // namespace host
