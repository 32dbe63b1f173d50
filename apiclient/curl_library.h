// libcurl, loaded when the first request is sent instead of when the process
// starts: loading it and the thirty-odd libraries it needs takes most of a
// plug-in's start-up, and a plug-in that only answers the schema, validations
// and plans never sends a request. The types and constants come from the
// library's header as usual; the calls go through these pointers.
#ifndef APICLIENT_CURL_LIBRARY_H_
#define APICLIENT_CURL_LIBRARY_H_

#include <curl/curl.h>

#include <ctime>

#include "base/error.h"

namespace apiclient {

struct CurlLibrary {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* handle);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  CURLHcode (*easy_header)(CURL* handle, const char* name, size_t index, unsigned int origin,
                           int request, curl_header** hout);
  const char* (*easy_strerror)(CURLcode code);
  void (*easy_cleanup)(CURL* handle);
  void (*easy_reset)(CURL* handle);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
  time_t (*getdate)(const char* text, const time_t* unused);
};

// The library, loaded and initialised (curl_global_init) on the first call;
// every later call gives the same outcome. An error names the library and
// the loader's reason.
base::Result<const CurlLibrary*> curlLibrary();

}  // namespace apiclient

#endif  // APICLIENT_CURL_LIBRARY_H_
