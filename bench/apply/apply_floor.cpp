// The floor of the apply benchmark: what the network and the simulator
// cost by themselves. A bare libcurl program that sends the requests a host
// sends, one new connection per request, from a number of workers:
//   apply-floor --url http://127.0.0.1:PORT --token T --posts FILE
//     each line of FILE is a check bundle body: POST it to /v2/check_bundle,
//     then GET the "_cid" the answer names (a create and the read after it);
//   apply-floor --url ... --gets FILE
//     each line is a path such as /v2/check_bundle/7: GET it.
// Prints the number of requests and the seconds they took.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
  std::string url, token, posts, gets;
  int workers = 10;
};

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One request on a connection of its own, with the headers the provider sends.
bool request(const Options& o, const std::string& method, const std::string& path,
             const std::string& body, std::string& answer) {
  CURL* h = curl_easy_init();
  if (h == nullptr) return false;
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Accept: application/json");
  headers = curl_slist_append(headers, ("X-Nivora-Auth-Token: " + o.token).c_str());
  headers = curl_slist_append(headers, "X-Nivora-App-Name: Gantrel floor");
  headers = curl_slist_append(headers, "Content-Type:");
  headers = curl_slist_append(headers, "Expect:");
  const std::string url = o.url + path;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  if (method == "POST") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  return rc == CURLE_OK && status / 100 == 2;
}

// The "_cid" of an answer, found by text: the floor parses no JSON.
std::string cidOf(const std::string& answer) {
  const std::string key = "\"_cid\":\"";
  const size_t at = answer.find(key);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size();
  return answer.substr(start, answer.find('"', start) - start);
}

std::vector<std::string> lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

int usage() {
  std::fprintf(stderr,
               "usage: apply-floor --url URL --token TOKEN [--workers N] (--posts FILE | --gets "
               "FILE)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    }
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (arg == "--url")
      o.url = value;
    else if (arg == "--token")
      o.token = value;
    else if (arg == "--posts")
      o.posts = value;
    else if (arg == "--gets")
      o.gets = value;
    else if (arg == "--workers")
      o.workers = std::atoi(value.c_str());
    else
      return usage();
  }
  if (o.url.empty() || (o.posts.empty() == o.gets.empty()) || o.workers < 1) return usage();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const bool creating = !o.posts.empty();
  const std::vector<std::string> work = lines(creating ? o.posts : o.gets);
  std::atomic<size_t> next = 0, requests = 0, failures = 0;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int w = 0; w < o.workers; ++w) {
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < work.size();) {
        std::string answer;
        if (!creating) {
          ++requests;
          if (!request(o, "GET", work[i], "", answer)) ++failures;
          continue;
        }
        requests += 2;
        std::string read;
        if (!request(o, "POST", "/v2/check_bundle", work[i], answer) ||
            !request(o, "GET", "/v2" + cidOf(answer), "", read)) {
          ++failures;
        }
      }
    });
  }
  for (auto& t : workers)
    t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("{\"requests\": %zu, \"failures\": %zu, \"seconds\": %.4f}\n", requests.load(),
              failures.load(), seconds);
  return failures == 0 ? 0 : 1;
}
