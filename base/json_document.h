// A JSON document read with the strict pull reader (base/json_reader.h): the
// same value nlohmann/json's parse makes, at about half its cost, for text the
// reader takes. Where it answers false the caller gives the text to the
// library's parse, whose message says what is wrong.
#ifndef BASE_JSON_DOCUMENT_H_
#define BASE_JSON_DOCUMENT_H_

#include <nlohmann/json.hpp>

#include "base/json_reader.h"

namespace base {

struct JsonDocumentOptions {
  // Every number as a double, as the records' free-form values hold them;
  // otherwise integers keep the library's kinds (unsigned, signed).
  bool numbers_as_double = false;
  // A key given twice answers false; otherwise its last value counts, as in
  // the library's parse.
  bool refuse_repeated_keys = false;
};

bool readJsonDocument(JsonReader& in, nlohmann::json& out, const JsonDocumentOptions& options = {});

}  // namespace base

#endif  // BASE_JSON_DOCUMENT_H_
