/*
 * Loads libcurl at run time and hands out a table of its functions. The first call to curlLibrary
 * runs load, which opens the library, binds each function pointer and then initialises libcurl;
 * the outcome, good or bad, stays in one static object that later calls read.
 */
#include "apiclient/curl_library.h"

#include <dlfcn.h>

#include <string>

#include "base/format.h"

namespace apiclient {
namespace {

// The name the dynamic linker would have looked for at start-up.
constexpr const char* kSoname = "libcurl.so.4";

struct Loaded {
  CurlLibrary library{};
  std::string error;  // empty when loaded
};

// Keeps the first error only, so the message names one missing function even when several are
// absent.
template <typename F>
bool bind(void* handle, const char* name, F& out, std::string& error) {
  void* symbol = ::dlsym(handle, name);
  if (symbol == nullptr) {
    if (error.empty()) error = base::format("%s has no %s", kSoname, name);
    return false;
  }
  out = reinterpret_cast<F>(symbol);
  return true;
}

Loaded load() {
  Loaded out;
  // Never unloaded: handles and the library's own threads outlive any caller.
  void* handle = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror may return null, which must not reach a %s.
    const char* why = ::dlerror();
    out.error = base::format("cannot load %s: %s", kSoname, why != nullptr ? why : "unknown");
    return out;
  }
  CurlLibrary& l = out.library;
  std::string& e = out.error;
  // A single & does not short-circuit, so every pointer is looked up even after one has failed.
  const bool bound = bind(handle, "curl_global_init", l.global_init, e) &
                     bind(handle, "curl_easy_init", l.easy_init, e) &
                     bind(handle, "curl_easy_setopt", l.easy_setopt, e) &
                     bind(handle, "curl_easy_perform", l.easy_perform, e) &
                     bind(handle, "curl_easy_getinfo", l.easy_getinfo, e) &
                     bind(handle, "curl_easy_header", l.easy_header, e) &
                     bind(handle, "curl_easy_strerror", l.easy_strerror, e) &
                     bind(handle, "curl_easy_cleanup", l.easy_cleanup, e) &
                     bind(handle, "curl_easy_reset", l.easy_reset, e) &
                     bind(handle, "curl_slist_append", l.slist_append, e) &
                     bind(handle, "curl_slist_free_all", l.slist_free_all, e) &
                     bind(handle, "curl_getdate", l.getdate, e);
  // The error text was already set by bind; initialising is skipped because its own pointer may be
  // the missing one.
  if (!bound) return out;
  if (CURLcode rc = l.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    out.error = base::format("%s did not initialise (code %d)", kSoname, static_cast<int>(rc));
  }
  return out;
}

}  // namespace

base::Result<const CurlLibrary*> curlLibrary() {
  static const Loaded loaded = load();  // once, whichever thread comes first
  // A failed load is kept too, so it is not tried again while the process runs.
  if (!loaded.error.empty()) return base::fail(loaded.error);
  return &loaded.library;
}

}  // namespace apiclient
