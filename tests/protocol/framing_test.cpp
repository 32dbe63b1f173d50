// Line framing and the recovery of a request id from an over-long line.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/protocol_framing.h"
#include "sdk/protocol_rpc.h"

namespace sdk {
namespace {

struct Read {
  LineReader::Result result;
  std::string line;
  size_t length;
  bool operator==(const Read&) const = default;
};

void PrintTo(const Read& r, std::ostream* os) {
  *os << static_cast<int>(r.result) << " '" << r.line.substr(0, 40) << "' " << r.length;
}

// Feeds input through a pipe (from another thread, so that inputs larger than
// the pipe's buffer work) and reads every line with the given cap.
std::vector<Read> readAll(const std::string& input, size_t cap) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread feeder([&] {
    std::string_view rest = input;
    while (!rest.empty()) {
      ssize_t n = ::write(fds[1], rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
    ::close(fds[1]);
  });
  LineReader reader(fds[0], cap);
  std::vector<Read> out;
  while (true) {
    Read r{};
    r.result = reader.next(r.line, r.length);
    if (r.result == LineReader::Result::kEnd) break;
    out.push_back(r);
  }
  feeder.join();
  ::close(fds[0]);
  return out;
}

constexpr auto kLine = LineReader::Result::kLine;
constexpr auto kTooLong = LineReader::Result::kTooLong;

TEST(LineReader, SplitsLinesAndSkipsOverLongOnes) {
  const std::string big(200000, 'b');  // spans several reads
  struct Case {
    const char* name;
    std::string input;
    size_t cap;
    std::vector<Read> want;
  } cases[] = {
      {"nothing", "", 8, {}},
      {"two lines", "ab\ncd\n", 8, {{kLine, "ab", 2}, {kLine, "cd", 2}}},
      {"last line without newline", "ab\ncd", 8, {{kLine, "ab", 2}, {kLine, "cd", 2}}},
      {"empty line", "\n", 8, {{kLine, "", 0}}},
      {"exactly the cap", "12345678\nx\n", 8, {{kLine, "12345678", 8}, {kLine, "x", 1}}},
      {"one over the cap", "123456789\nx\n", 8, {{kTooLong, "12345678", 9}, {kLine, "x", 1}}},
      {"over the cap without newline", "123456789", 8, {{kTooLong, "12345678", 9}}},
      {"long line across reads",
       big + "\nz\n",
       1 << 20,
       {{kLine, big, big.size()}, {kLine, "z", 1}}},
      {"over-long line across reads",
       big + "\nz\n",
       16,
       {{kTooLong, big.substr(0, 16), big.size()}, {kLine, "z", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readAll(c.input, c.cap), c.want);
  }
}

TEST(LineReader, WaitsOnNonBlockingInput) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  ASSERT_EQ(::write(fds[1], "ab\n", 3), 3);
  LineReader reader(fds[0], 8);
  std::string line;
  size_t length = 0;
  ASSERT_EQ(reader.next(line, length), kLine);
  EXPECT_EQ(line, "ab");
  // The pipe is empty now: reading must wait for the rest, not end.
  std::thread writer([&] {
    EXPECT_EQ(::write(fds[1], "cd\n", 3), 3);
    ::close(fds[1]);
  });
  EXPECT_EQ(reader.next(line, length), kLine);
  EXPECT_EQ(line, "cd");
  EXPECT_EQ(reader.next(line, length), LineReader::Result::kEnd);
  writer.join();
  ::close(fds[0]);
}

// Writers that run together hand their lines to whichever of them is in
// write(2): every line must still arrive whole, once, and in each writer's
// order, also lines larger than the pipe takes at once.
TEST(LineWriter, LinesOfConcurrentWritersArriveWholeAndInOrder) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string received;
  std::thread reader([&] {
    char chunk[4096];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
      received.append(chunk, static_cast<size_t>(n));
  });
  constexpr int kWriters = 8, kLines = 300;
  {
    LineWriter writer(fds[1]);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&writer, w] {
        for (int i = 0; i < kLines; ++i) {
          // Every 50th line is far over the pipe's buffer.
          const size_t pad = i % 50 == 0 ? 200000 : static_cast<size_t>(i % 7) * 300;
          EXPECT_TRUE(writer.write(std::to_string(w) + " " + std::to_string(i) + " " +
                                   std::string(pad, 'x')));
        }
      });
    }
    for (auto& t : writers)
      t.join();
  }
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  std::vector<int> next(kWriters, 0);
  size_t lines = 0;
  for (size_t start = 0, end; (end = received.find('\n', start)) != std::string::npos;
       start = end + 1, ++lines) {
    const std::string line = received.substr(start, end - start);
    int w = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &w, &i), 2) << line.substr(0, 40);
    ASSERT_TRUE(w >= 0 && w < kWriters);
    EXPECT_EQ(i, next[w]++) << "writer " << w;
    const size_t pad = i % 50 == 0 ? 200000 : static_cast<size_t>(i % 7) * 300;
    EXPECT_EQ(line, std::to_string(w) + " " + std::to_string(i) + " " + std::string(pad, 'x'));
  }
  EXPECT_EQ(lines, size_t{kWriters * kLines});
}

// While one writer waits on a full pipe, the others queue their lines only
// up to the bound and then wait too, so that a host that stops reading does
// not make the plug-in hold its answers without end.
TEST(LineWriter, AReaderThatFallsBehindHoldsWritersBack) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  LineWriter writer(fds[1], 1000);
  const std::string big(200000, 'a');
  std::thread first([&] { EXPECT_TRUE(writer.write(big)); });
  const auto waitFor = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    return done();
  };
  // The pipe is full: the first writer is in write(2).
  const int capacity = ::fcntl(fds[1], F_GETPIPE_SZ);
  ASSERT_TRUE(waitFor([&] {
    int held = 0;
    return ::ioctl(fds[0], FIONREAD, &held) == 0 && held == capacity;
  }));
  std::atomic<int> queued = 0;
  const std::string small(500, 'b');
  std::thread second([&] {
    for (int i = 0; i < 50; ++i) {
      EXPECT_TRUE(writer.write(small));
      ++queued;
    }
  });
  // Two lines of 501 bytes reach the bound of 1,000; the third waits.
  ASSERT_TRUE(waitFor([&] { return queued == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(queued, 2);
  std::string received;
  const size_t total = big.size() + 1 + 50 * (small.size() + 1);
  char chunk[65536];
  while (received.size() < total) {
    const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    ASSERT_GT(n, 0);
    received.append(chunk, static_cast<size_t>(n));
  }
  first.join();
  second.join();
  std::string expected = big + "\n";
  for (int i = 0; i < 50; ++i)
    expected += small + "\n";
  EXPECT_TRUE(received == expected);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(LineWriter, LinesAreDroppedOnceTheReaderHasGone) {
  ::signal(SIGPIPE, SIG_IGN);  // as the server sets it
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  LineWriter writer(fds[1]);
  EXPECT_FALSE(writer.write("first"));
  EXPECT_FALSE(writer.write("second"));
  ::close(fds[1]);
}

TEST(RequestIdFromPrefix, FindsTheTopLevelIdOnly) {
  struct Case {
    const char* prefix;
    Json want;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":12,"method":"GetSchema","params":{"pad":"xxx)", 12},
      {R"({"id":"abc","params":{"pad":"xx)", "abc"},
      {R"({"params":{"id":5,"x":"yy)", nullptr},
      {R"({"params":{"id":5},"id":6,"x":"yy)", 6},
      {R"({"method":"GetSchema","params":{"pad":"xx)", nullptr},
      {R"({"id":{"nested":1}})", nullptr},
      {R"([{"id":1}])", nullptr},
      {"garbage", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(requestIdFromPrefix(c.prefix), c.want) << c.prefix;
  }
}

}  // namespace
}  // namespace sdk
