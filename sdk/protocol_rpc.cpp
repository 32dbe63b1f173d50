/*
 * Turns one request line into the text of one answer. A line is first read in one pass and, if its
 * method and members allow, answered by dispatchLine; otherwise the same line is parsed into a
 * document and goes through dispatch to the function for its method. Both ways meet in
 * validateResource, plan, apply, read and readSource, which append the result's text to a string
 * they are given: it already holds the answer's head on the first way and is empty on the second,
 * where resultAnswer puts the head in front. Calls share the provider instance, the progress flag
 * that GetSchema sets, and the schema text built once.
 */
#include "sdk/protocol_rpc.h"

#include <exception>
#include <expected>
#include <map>
#include <utility>

#include "base/format.h"
#include "base/log.h"
#include "sdk/protocol_schema.h"
#include "sdk/protocol_text.h"
#include "sdk/version.h"

namespace sdk {
namespace {

using RpcResult = ProtocolHandler::Answer;

// The detail reaches both the log and the host, as the error's "data", so a caller must not put
// request values into it. An empty detail leaves "data" out.
std::string errorAnswer(const Json& id, const RpcError& error) {
  base::logf("[WARN] plug-in protocol: %s: %s", error.message, error.detail);
  Json body = {{"code", error.code}, {"message", error.message}};
  if (!error.detail.empty()) body["data"] = error.detail;
  return dumpText(Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(body)}});
}

RpcError invalidParams(std::string detail) {
  return RpcError{kInvalidParams, "Invalid params", std::move(detail)};
}

// Reads members of a request's params; the first problem is kept.
class Params {
 public:
  // Keeps a reference, and object() returns pointers into the same document, so the document must
  // outlive both this reader and what it returned.
  explicit Params(const Json& params) : params_(params) {}

  // An object member; nullptr for null (or absent) when nullable.
  const Json* object(const char* name, bool nullable) {
    auto it = params_.find(name);
    // A null pointer has two meanings: the member was left out where that is allowed, or it was
    // wrong. Callers tell them apart by error(), which they must check before they follow the
    // pointer of a required member.
    if (it == params_.end() || it->is_null()) {
      if (!nullable) fail(base::format("params.%s: required, expected an object", name));
      return nullptr;
    }
    if (!it->is_object()) {
      fail(base::format("params.%s: expected an object%s", name, nullable ? " or null" : ""));
      return nullptr;
    }
    return &*it;
  }

  // Returns an empty text on failure so that the caller can go on reading members and check
  // error() once at the end.
  std::string text(const char* name) {
    auto it = params_.find(name);
    if (it == params_.end() || !it->is_string()) {
      fail(base::format("params.%s: required, expected a string", name));
      return "";
    }
    return it->get<std::string>();
  }

  const std::optional<RpcError>& error() const { return error_; }

 private:
  void fail(std::string detail) {
    // The order in which a method reads its members decides what is reported: with "type" missing
    // and "config" a number, a method that reads "type" first reports "type".
    if (!error_) error_ = invalidParams(std::move(detail));
  }

  const Json& params_;
  std::optional<RpcError> error_;
};

// An unknown type is answered as a result with an error diagnostic, not as a protocol error. The
// path is empty because no attribute is at fault.
Diagnostics unknownType(const char* kind, const std::string& type) {
  return {
      Diagnostic{Diagnostic::Severity::kError, base::format("Unknown %s type %q", kind, type), {}}};
}

// Results travel as their JSON text: see ProtocolHandler::Answer.
std::string withDiagnostics(Json result, const Diagnostics& diagnostics) {
  // A Json object keeps its keys sorted, so the first key tells whether some member belongs before
  // "diagnostics". If one does, the document has to place the diagnostics among the others; "ids"
  // or "new_state" sort after it and take the direct way below. The result must be an object,
  // since key() needs one.
  if (!result.empty() && result.begin().key() < "diagnostics") {
    result["diagnostics"] = encodeDiagnostics(diagnostics);
    return dumpText(result);
  }
  // "diagnostics" comes first among the members, as in the dumped document;
  // written straight to text, since there may be very many.
  std::string out = "{\"diagnostics\":";
  appendDiagnosticsText(out, diagnostics);
  if (!result.empty()) {
    // The dumped text's opening brace is dropped and its closing brace ends the whole: {"ids":[]}
    // contributes "ids":[]} after the comma, giving {"diagnostics":[...],"ids":[]}.
    const std::string rest = dumpText(result);
    out += ',';
    out.append(rest, 1, std::string::npos);
  } else {
    out += '}';
  }
  return out;
}

std::string diagnosticsOnly(const Diagnostics& diagnostics) {
  return withDiagnostics(Json::object(), diagnostics);
}

// The text of {"diagnostics": ..., name: state} with the state written
// straight from its values; name sorts after "diagnostics", as the members
// of a dumped document do.
std::string stateResult(std::string out, const Diagnostics& diagnostics, std::string_view name,
                        const Schema& schema, const std::optional<State>& state) {
  // Appends to the text passed in, which may already hold the answer's head, and leaves the object
  // open: plan still adds a member, the other callers add just the closing brace.
  out += "{\"diagnostics\":";
  appendDiagnosticsText(out, diagnostics);
  out += ',';
  appendStringText(out, name);
  out += ':';
  appendStateText(out, schema, state);
  return out;
}

// Decodes an optional state or config param; problems collect structural errors.
std::optional<State> stateOrNull(const Schema& schema, const Json* j, Diagnostics& problems) {
  // A null pointer stands for an absent or null member and is no problem. Because problems is
  // added to, a caller can decode several members and report the mismatches of all of them
  // together.
  if (!j) return std::nullopt;
  return decodeState(schema, *j, problems);
}

std::optional<Value::Map> configOrNull(const Schema& schema, const Json* j, Diagnostics& problems) {
  if (!j) return std::nullopt;
  return decodeConfig(schema, *j, problems);
}

// A member of params read in one pass, as a configuration or a state: false
// when it is not in the plain form (absent where required, or not settled),
// true with out null when it is absent or null where that is allowed.
bool lineConfig(RequestLine& request, const char* name, bool nullable, const Schema& schema,
                std::optional<Value::Map>& out) {
  auto it = request.objects.find(name);
  if (it == request.objects.end()) return nullable;
  // A failed settleConfig may leave the values half changed, and an earlier member may already
  // have been moved out of the request. That does no harm because the document path starts again
  // from the line, not from this request.
  if (!settleConfig(schema, it->second)) return false;
  out = std::move(it->second);
  return true;
}

bool lineState(RequestLine& request, const char* name, bool nullable, const Schema& schema,
               std::optional<State>& out) {
  auto it = request.objects.find(name);
  if (it == request.objects.end()) return nullable;
  State state;
  // The map is moved out before the outcome is known, so after a failure this entry must not be
  // read again.
  if (!settleState(schema, std::move(it->second), state)) return false;
  out = std::move(state);
  return true;
}

// {"id":...,"jsonrpc":"2.0","result":...}: the members in the order a dumped
// document gives them. The head comes before the result's text.
std::string answerHead(const Json& id) {
  // The object is left open after "result":, so whoever appends the result must also add the last
  // brace: handle for a line read in one pass, resultAnswer for a document.
  std::string head = "{\"id\":";
  appendJsonText(head, id);
  head += ",\"jsonrpc\":\"2.0\",\"result\":";
  return head;
}

std::string resultAnswer(const Json& id, RpcResult result) {
  // Results from the document path come without a head, so an error can simply take their place;
  // nothing has to be cut off first.
  if (!result) return errorAnswer(id, result.error());
  // The result is wrapped where it lies: it may be tens of megabytes.
  std::string answer = std::move(*result);
  answer.insert(0, answerHead(id));
  answer += '}';
  return answer;
}

// Finds the value of the top-level "id" member while parsing as little as
// possible; stops at the first value of it or at the first error. With
// whole, parsing goes on past the id, to find where the text fails.
class IdFinder : public JsonEventTypes {
 public:
  // A handler function that returns false ends the parse. With whole, a repeated top-level "id"
  // overwrites the earlier one, so the last scalar wins, as in a parsed document.
  explicit IdFinder(bool whole = false) : whole_(whole) {}

  bool null() { return scalar(nullptr); }
  // A bool is not accepted as an id, so it is passed over and the id stays as it was.
  bool boolean(bool) { return skip(); }
  bool number_integer(number_integer_t v) { return scalar(v); }
  bool number_unsigned(number_unsigned_t v) { return scalar(v); }
  bool number_float(number_float_t v, const string_t&) { return scalar(v); }
  bool string(string_t& v) { return scalar(v); }
  bool binary(binary_t&) { return skip(); }
  // The outermost object raises the depth from 0 to 1, so its own members are seen at depth 1 and
  // anything nested in them at 2 or more.
  bool start_object(size_t) {
    skip();
    ++depth_;
    return true;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool start_array(size_t) {
    if (depth_ == 0) return false;  // not a request object
    skip();
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool key(string_t& k) {
    // Just the outermost object's keys count. In {"params":{"id":"x"},"id":7} the inner key comes
    // at depth 2 and changes nothing, so "x" is passed over and 7 is found.
    if (depth_ == 1) expecting_id_ = (k == "id");
    return true;
  }
  bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception&) {
    // The library also calls this for a number beyond a double, not just for bad syntax; that is
    // how handle learns where such a number ends. An id found earlier is kept.
    failed_at_ = position;
    return false;
  }

  const Json& id() const { return id_; }
  // The byte just past the token at which parsing failed; 0 when it did not.
  size_t failedAt() const { return failed_at_; }

 private:
  bool skip() {
    expecting_id_ = false;
    return true;
  }
  bool scalar(Json v) {
    if (expecting_id_ && depth_ == 1) {
      id_ = std::move(v);
      if (!whole_) return false;  // found: stop parsing
    }
    return skip();
  }

  bool whole_;
  int depth_ = 0;
  bool expecting_id_ = false;
  // Stays null until an id is found, which is what a JSON-RPC answer carries when the request's id
  // cannot be told.
  Json id_ = nullptr;
  size_t failed_at_ = 0;
};

// The end of the JSON value that starts at text[at], found by its brackets
// and strings alone (numbers are not converted); npos when it does not end.
size_t valueEnd(std::string_view text, size_t at) {
  // The result is the index just past the value. For {"a":[1,2]},7 the depth goes 1, 2, 1, 0 and
  // the index of the comma after the last brace comes back; for a bare 12,7 the comma at index 2
  // ends it.
  int depth = 0;
  for (size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // The character after a backslash is skipped, so an escaped quote does not end the string.
        // In a text cut off after a backslash this steps past the end, which is why the check
        // after the loop is >= and not ==.
        if (text[i] == '\\') ++i;
      }
      if (i >= text.size()) return std::string_view::npos;
      if (depth == 0) return i + 1;
    } else if (c == '{' || c == '[') {
      // One counter serves both kinds of bracket, and whether they match in kind is not checked.
      // That suffices for text in which the library has found no fault but a number's range.
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth < 0) return i;  // the end of the enclosing object
      if (depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      return i;
    }
  }
  // A bare number or word may run to the end of the text, but an open bracket there means that the
  // value is incomplete.
  return depth == 0 ? text.size() : std::string_view::npos;
}

size_t skipSpace(std::string_view text, size_t at) {
  while (at < text.size() && std::string_view(" \t\r\n").find(text[at]) != std::string_view::npos)
    ++at;
  return at;
}

// The top-level "id" of a request that the JSON library cannot read whole
// (a number beyond its range somewhere): members are skipped by their
// brackets, and only the id's own text is parsed. Null when there is none.
Json requestIdOfText(std::string_view text) {
  // Walks key, colon, value and comma by hand; whatever breaks this pattern ends the walk with
  // null. The first "id" met decides, whatever its kind.
  size_t at = skipSpace(text, 0);
  if (at >= text.size() || text[at] != '{') return nullptr;
  at = skipSpace(text, at + 1);
  while (at < text.size() && text[at] == '"') {
    const size_t key_end = valueEnd(text, at);
    if (key_end == std::string_view::npos) break;
    const Json key = Json::parse(text.substr(at, key_end - at), nullptr, false);
    at = skipSpace(text, key_end);
    if (at >= text.size() || text[at] != ':') break;
    at = skipSpace(text, at + 1);
    const size_t value_end = valueEnd(text, at);
    if (value_end == std::string_view::npos) break;
    if (key == "id") {
      // The id may itself be the number out of range: 1e400 then parses to a discarded value,
      // which is neither a string nor a number, and the answer carries null.
      Json id = Json::parse(text.substr(at, value_end - at), nullptr, false);
      return id.is_string() || id.is_number() ? id : Json(nullptr);
    }
    at = skipSpace(text, value_end);
    if (at >= text.size() || text[at] != ',') break;
    at = skipSpace(text, at + 1);
  }
  return nullptr;
}

}  // namespace

Json requestIdFromPrefix(std::string_view prefix) {
  // A prefix usually breaks off inside a value. Parsing then ends in parse_error, which returns
  // false instead of throwing, so an id that came before the break is still found.
  IdFinder finder;
  Json::sax_parse(prefix.begin(), prefix.end(), &finder, Json::input_format_t::json, false);
  return finder.id();
}

// A failed definition_check does not stop construction; getSchema passes it on to the host as a
// diagnostic.
ProtocolHandler::ProtocolHandler(std::shared_ptr<const Provider> definition,
                                 base::Status definition_check)
    : instance_(std::move(definition)), definition_check_(std::move(definition_check)) {}

std::string ProtocolHandler::tooLong(std::string_view prefix, size_t length, size_t cap) const {
  return errorAnswer(requestIdFromPrefix(prefix),
                     RpcError{kInvalidRequest, "Invalid Request",
                              base::format("request line of %d bytes is over the limit of %d bytes",
                                           length, cap)});
}

std::string progressNotification(const Json& id, std::string_view message) {
  // The message has no id of its own at the top level, which makes it a JSON-RPC notification. The
  // request it belongs to is named inside params.
  return dumpText(Json{
      {"jsonrpc", "2.0"}, {"method", "Progress"}, {"params", {{"id", id}, {"message", message}}}});
}

ProgressFunc ProtocolHandler::progressFor(const Json& id, const Notify& notify) const {
  // An empty function means that no progress is sent: either the caller gave no way to send it, or
  // no GetSchema has asked for it yet.
  if (!notify || !progress_wanted_) return {};
  // Both are captured by reference: notify belongs to handle's caller and id is a local of handle.
  // The function must therefore not be kept or called after the request has been answered.
  return [&notify, &id](std::string_view message) { notify(progressNotification(id, message)); };
}

std::string ProtocolHandler::handle(std::string_view line, const Notify& notify) {
  // Declared outside the try block so that the handler at the end can answer under the request's
  // id once it is known.
  Json id = nullptr;
  try {
    // The requests a host sends are read in one pass; the document path
    // below reads the rest and reports what is wrong with them.
    if (std::optional<RequestLine> plain = readRequestLine(line)) {
      id = std::move(plain->id);
      // The result is written after the answer's head, in room for about as
      // much text as the request held where a state comes back.
      std::string answer = answerHead(id);
      // A validation returns just diagnostics, so it gets no such room. For the others a line of
      // 2,700 bytes reserves 3,212.
      if (plain->method != "ValidateResourceConfig") answer.reserve(line.size() + 512);
      // Two layers of outcome: an empty optional means that nothing has been run and the document
      // path must take over, while an error inside it is the final answer. The text given away
      // here is lost in the first case, and the document path builds its own.
      if (std::optional<RpcResult> result =
              dispatchLine(*plain, progressFor(id, notify), std::move(answer))) {
        if (!*result) return errorAnswer(id, result->error());
        **result += '}';
        return std::move(**result);
      }
      // The document path takes the id anew and checks it itself; until then its errors are
      // answered with null.
      id = nullptr;
    }
    Json request;
    try {
      request = Json::parse(line);
    } catch (const Json::parse_error& e) {
      // The library's message quotes the text it read, which may hold a secret.
      return errorAnswer(nullptr, RpcError{kParseError, "Parse error",
                                           base::format("not valid JSON (at byte %d)", e.byte)});
    } catch (const Json::out_of_range&) {
      // Well-formed JSON with a number beyond the range of a double (1e400):
      // the request is answered under its own id, as one with a bad value.
      IdFinder finder(true);
      Json::sax_parse(line.begin(), line.end(), &finder, Json::input_format_t::json, false);
      // In {"params":{"n":1e400},"id":7} the parse stops at the number, before the id is reached,
      // so the finder holds null and the scan of the text supplies 7. With the id in front, the
      // finder already has it.
      return errorAnswer(finder.id().is_null() ? requestIdOfText(line) : finder.id(),
                         invalidParams(base::format(
                             "the number that ends at byte %d is out of range (beyond a double)",
                             finder.failedAt())));
    }
    // This also turns away a JSON-RPC batch, which is an array of requests.
    if (!request.is_object()) {
      return errorAnswer(
          nullptr, RpcError{kInvalidRequest, "Invalid Request", "a request must be a JSON object"});
    }
    auto id_it = request.find("id");
    // A missing id makes the line a notification; an id of null does not, and such a request is
    // answered under null.
    const bool notification = id_it == request.end();
    if (!notification) {
      if (!id_it->is_null() && !id_it->is_string() && !id_it->is_number()) {
        return errorAnswer(nullptr, RpcError{kInvalidRequest, "Invalid Request",
                                             "id must be a string, a number or null"});
      }
      // Taken before the other members are checked, so that their errors go out under the
      // request's own id.
      id = *id_it;
    }
    auto version = request.find("jsonrpc");
    if (version == request.end() || *version != "2.0") {
      return errorAnswer(id,
                         RpcError{kInvalidRequest, "Invalid Request", "jsonrpc must be \"2.0\""});
    }
    auto method = request.find("method");
    if (method == request.end() || !method->is_string()) {
      return errorAnswer(id,
                         RpcError{kInvalidRequest, "Invalid Request", "method must be a string"});
    }
    // Absent and null params become an empty object, so a method that needs members reports the
    // missing one by name. Positional params, an array, are refused below.
    Json params = Json::object();
    if (auto it = request.find("params"); it != request.end() && !it->is_null()) {
      if (!it->is_object()) {
        return notification ? std::string()
                            : errorAnswer(id, invalidParams("params must be an object"));
      }
      params = std::move(*it);
    }
    // The name refers into the request document, which must stay alive and keep its "method" until
    // dispatch returns. Moving "params" out does not disturb it.
    const std::string& name = method->get_ref<const std::string&>();
    // A notification gets no progress function, since there is no id to which its messages could
    // refer.
    RpcResult result =
        dispatch(name, params, notification ? ProgressFunc() : progressFor(id, notify));
    // The method has been carried out, but neither its result nor its error is sent; the empty
    // text tells the caller that there is nothing to write.
    if (notification) return "";
    return resultAnswer(id, std::move(result));
  } catch (const std::exception& e) {
    // The exception's own text goes to the log alone, and the host gets a fixed one.
    base::logf("[ERROR] plug-in protocol: internal error: %s", e.what());
    return errorAnswer(id, RpcError{kInternalError, "Internal error", "the request failed"});
  }
}

ProtocolHandler::Answer ProtocolHandler::dispatch(const std::string& method, const Json& params,
                                                  const ProgressFunc& progress) {
  using Method = Answer (ProtocolHandler::*)(const Json&, const ProgressFunc&);
  // Built once, on the first call, which the language guards against concurrent callers.
  // Afterwards it is just read, so requests served at the same time need no lock for it.
  static const std::map<std::string, Method, std::less<>> kMethods = {
      {"GetSchema", &ProtocolHandler::getSchema},
      {"ValidateProviderConfig", &ProtocolHandler::validateProviderConfig},
      {"ConfigureProvider", &ProtocolHandler::configureProvider},
      {"ValidateResourceConfig", &ProtocolHandler::validateResourceConfig},
      {"ValidateDataSourceConfig", &ProtocolHandler::validateDataSourceConfig},
      {"PlanResourceChange", &ProtocolHandler::planResourceChange},
      {"ApplyResourceChange", &ProtocolHandler::applyResourceChange},
      {"ReadResource", &ProtocolHandler::readResource},
      {"ImportResourceState", &ProtocolHandler::importResourceState},
      {"LookUpResource", &ProtocolHandler::lookUpResource},
      {"ReadDataSource", &ProtocolHandler::readDataSource},
  };
  auto it = kMethods.find(method);
  if (it == kMethods.end()) {
    return std::unexpected(
        RpcError{kMethodNotFound, "Method not found", base::format("no method %q", method)});
  }
  return (this->*(it->second))(params, progress);
}

std::optional<ProtocolHandler::Answer> ProtocolHandler::dispatchLine(RequestLine& request,
                                                                     const ProgressFunc& progress,
                                                                     std::string out) {
  // Every return of nullopt below comes before the instance is asked to do anything. This order
  // must be kept: handle runs the request again through dispatch after a nullopt, so one returned
  // after an apply would make the change twice.
  if (!request.type) return std::nullopt;
  const std::string& type = *request.type;
  const std::string& method = request.method;
  const Provider& def = instance_.definition();
  std::optional<Value::Map> config;
  // Handled ahead of the resource lookup, because this type names a data source and would usually
  // be missing among the resources.
  if (method == "ReadDataSource") {
    auto source = def.dataSource(type);
    if (!source || !lineConfig(request, "config", false, source->schema, config)) {
      return std::nullopt;
    }
    return readSource(source->schema, type, *config, progress, std::move(out));
  }
  auto resource = def.resource(type);
  // An unknown type also goes to the document path, which words the diagnostic and knows the
  // members that a failed result of each method has.
  if (!resource) return std::nullopt;
  const Schema& schema = resource->schema;
  std::optional<State> prior, planned, state;
  if (method == "ValidateResourceConfig") {
    // With nullable false, success means that config holds a value, so it can be dereferenced. The
    // same holds for the state of ReadResource below.
    if (!lineConfig(request, "config", false, schema, config)) return std::nullopt;
    return validateResource(type, *config, std::move(out));
  }
  if (method == "PlanResourceChange") {
    if (!lineState(request, "prior_state", true, schema, prior) ||
        !lineConfig(request, "config", true, schema, config)) {
      return std::nullopt;
    }
    return plan(schema, type, prior, config, std::move(out));
  }
  if (method == "ApplyResourceChange") {
    if (!lineState(request, "prior_state", true, schema, prior) ||
        !lineState(request, "planned_state", true, schema, planned) ||
        !lineConfig(request, "config", true, schema, config)) {
      return std::nullopt;
    }
    return apply(schema, type, prior, planned, config, progress, std::move(out));
  }
  if (method == "ReadResource") {
    if (!lineState(request, "state", false, schema, state)) return std::nullopt;
    return read(schema, type, *state, progress, std::move(out));
  }
  // A well-formed LookUpResource, for one, gets this far: its params may be in the plain form, but
  // they are decoded from the document.
  return std::nullopt;
}

ProtocolHandler::Answer ProtocolHandler::validateResource(std::string_view type,
                                                          const Value::Map& config,
                                                          std::string out) {
  out += diagnosticsOnly(instance_.validateResourceConfig(type, config));
  return out;
}

ProtocolHandler::Answer ProtocolHandler::plan(const Schema& schema, std::string_view type,
                                              const std::optional<State>& prior,
                                              const std::optional<Value::Map>& config,
                                              std::string out) {
  PlanResult r = instance_.planResourceChange(type, prior, config);
  // The result's object is still open after this call, so the next member can follow directly.
  out = stateResult(std::move(out), r.diagnostics, "planned_state", schema, r.planned_state);
  // "requires_replace" sorts after "planned_state", so writing it last gives the member order of a
  // dumped document. No paths give an empty array, never a missing member.
  out += ",\"requires_replace\":[";
  for (size_t i = 0; i < r.requires_replace.size(); ++i) {
    if (i > 0) out += ',';
    appendPathText(out, r.requires_replace[i]);
  }
  out += "]}";
  return out;
}

ProtocolHandler::Answer ProtocolHandler::apply(const Schema& schema, std::string_view type,
                                               const std::optional<State>& prior,
                                               const std::optional<State>& planned,
                                               const std::optional<Value::Map>& config,
                                               const ProgressFunc& progress, std::string out) {
  ApplyResult r = instance_.applyResourceChange(type, prior, planned, config, progress);
  // This brace closes the result object; the one that closes the answer around it is added later
  // by handle or resultAnswer.
  return stateResult(std::move(out), r.diagnostics, "new_state", schema, r.new_state) + '}';
}

ProtocolHandler::Answer ProtocolHandler::read(const Schema& schema, std::string_view type,
                                              const State& state, const ProgressFunc& progress,
                                              std::string out) {
  ReadResult r = instance_.readResource(type, state, progress);
  return stateResult(std::move(out), r.diagnostics, "new_state", schema, r.new_state) + '}';
}

ProtocolHandler::Answer ProtocolHandler::readSource(const Schema& schema, std::string_view type,
                                                    const Value::Map& config,
                                                    const ProgressFunc& progress, std::string out) {
  ReadDataSourceResult r = instance_.readDataSource(type, config, progress);
  // The member is called "state" here, where apply and read write "new_state"; readDataSource uses
  // the same name for its failed results.
  return stateResult(std::move(out), r.diagnostics, "state", schema, r.state) + '}';
}

ProtocolHandler::Answer ProtocolHandler::getSchema(const Json& params, const ProgressFunc&) {
  // The comparison holds for the JSON value true alone, so 1 or "true" asks for nothing. Nothing
  // here clears the flag again: a later GetSchema without the member leaves progress on.
  if (auto wanted = params.find("progress"); wanted != params.end() && *wanted == true) {
    progress_wanted_ = true;
  }
  // Calls that arrive while the text is being built wait for it, and later ones reuse it. If
  // building throws, the flag stays unset and the next call tries again.
  std::call_once(schema_once_, [&] {
    Diagnostics diagnostics;
    // A faulty definition still yields a schema result, with the error among its diagnostics,
    // rather than a protocol error.
    if (!definition_check_) {
      diagnostics.push_back(
          Diagnostic{Diagnostic::Severity::kError,
                     "Invalid provider definition: " + definition_check_.error().text,
                     {}});
    }
    schema_ = schemaResultText(instance_.definition(), diagnostics);
  });
  // Returns a copy, which resultAnswer then changes in place; the kept text must stay as it is for
  // the next call.
  return schema_;
}

ProtocolHandler::Answer ProtocolHandler::validateProviderConfig(const Json& json_params,
                                                                const ProgressFunc&) {
  Params params(json_params);
  const Json* config = params.object("config", false);
  // This must come before config is dereferenced, since a failed read left it null. A config that
  // is no object is a protocol error, while a mismatch inside it is reported below as diagnostics
  // in an ordinary result.
  if (params.error()) return std::unexpected(*params.error());
  Diagnostics problems;
  Value::Map values = decodeConfig(instance_.definition().schema, *config, problems);
  if (!problems.empty()) return diagnosticsOnly(problems);
  return diagnosticsOnly(instance_.validateProviderConfig(values));
}

ProtocolHandler::Answer ProtocolHandler::configureProvider(const Json& json_params,
                                                           const ProgressFunc&) {
  Params params(json_params);
  const Json* config = params.object("config", false);
  if (params.error()) return std::unexpected(*params.error());
  Diagnostics problems;
  Value::Map values = decodeConfig(instance_.definition().schema, *config, problems);
  // Values with structural problems are incomplete or wrong in form, so configure is not called
  // with them and the instance is left as it was.
  if (!problems.empty()) return diagnosticsOnly(problems);
  return diagnosticsOnly(instance_.configure(values));
}

ProtocolHandler::Answer ProtocolHandler::validateResourceConfig(const Json& json_params,
                                                                const ProgressFunc&) {
  Params params(json_params);
  std::string type = params.text("type");
  const Json* config = params.object("config", false);
  if (params.error()) return std::unexpected(*params.error());
  auto resource = instance_.definition().resource(type);
  if (!resource) return diagnosticsOnly(unknownType("resource", type));
  Diagnostics problems;
  Value::Map values = decodeConfig(resource->schema, *config, problems);
  if (!problems.empty()) return diagnosticsOnly(problems);
  // Dispatch by line ends in the same function, so both ways give the same text. The empty string
  // stands for the head, which resultAnswer adds later.
  return validateResource(type, values, {});
}

ProtocolHandler::Answer ProtocolHandler::validateDataSourceConfig(const Json& json_params,
                                                                  const ProgressFunc&) {
  Params params(json_params);
  std::string type = params.text("type");
  const Json* config = params.object("config", false);
  if (params.error()) return std::unexpected(*params.error());
  auto source = instance_.definition().dataSource(type);
  // The type is looked up among the data sources here, so a name that exists just as a resource is
  // unknown too.
  if (!source) return diagnosticsOnly(unknownType("data source", type));
  Diagnostics problems;
  Value::Map values = decodeConfig(source->schema, *config, problems);
  if (!problems.empty()) return diagnosticsOnly(problems);
  return diagnosticsOnly(instance_.validateDataSourceConfig(type, values));
}

ProtocolHandler::Answer ProtocolHandler::planResourceChange(const Json& json_params,
                                                            const ProgressFunc&) {
  Params params(json_params);
  std::string type = params.text("type");
  const Json* prior = params.object("prior_state", true);
  const Json* config = params.object("config", true);
  if (params.error()) return std::unexpected(*params.error());
  // What a plan that could not be made looks like: with the diagnostics added it reads
  // {"diagnostics":[...],"planned_state":null,"requires_replace":[]}, so the host finds the same
  // members as after a plan that succeeded.
  Json failed = {{"planned_state", nullptr}, {"requires_replace", Json::array()}};
  auto resource = instance_.definition().resource(type);
  if (!resource) return withDiagnostics(failed, unknownType("resource", type));
  Diagnostics problems;
  std::optional<State> prior_state = stateOrNull(resource->schema, prior, problems);
  std::optional<Value::Map> config_values = configOrNull(resource->schema, config, problems);
  // Checked after both members are decoded, so one answer lists the problems of the prior state
  // and of the config.
  if (!problems.empty()) return withDiagnostics(failed, problems);
  return plan(resource->schema, type, prior_state, config_values, {});
}

ProtocolHandler::Answer ProtocolHandler::applyResourceChange(const Json& json_params,
                                                             const ProgressFunc& progress) {
  Params params(json_params);
  std::string type = params.text("type");
  const Json* prior = params.object("prior_state", true);
  const Json* planned = params.object("planned_state", true);
  const Json* config = params.object("config", true);
  if (params.error()) return std::unexpected(*params.error());
  Json failed = {{"new_state", nullptr}};
  auto resource = instance_.definition().resource(type);
  if (!resource) return withDiagnostics(failed, unknownType("resource", type));
  Diagnostics problems;
  std::optional<State> prior_state = stateOrNull(resource->schema, prior, problems);
  std::optional<State> planned_state = stateOrNull(resource->schema, planned, problems);
  std::optional<Value::Map> config_values = configOrNull(resource->schema, config, problems);
  // A mismatch in any of the three members stops the request here, before anything is applied.
  if (!problems.empty()) return withDiagnostics(failed, problems);
  return apply(resource->schema, type, prior_state, planned_state, config_values, progress, {});
}

ProtocolHandler::Answer ProtocolHandler::readResource(const Json& json_params,
                                                      const ProgressFunc& progress) {
  Params params(json_params);
  std::string type = params.text("type");
  // Required, unlike the states of plan and apply, which may be null: there must be something to
  // read again.
  const Json* state = params.object("state", false);
  if (params.error()) return std::unexpected(*params.error());
  Json failed = {{"new_state", nullptr}};
  auto resource = instance_.definition().resource(type);
  if (!resource) return withDiagnostics(failed, unknownType("resource", type));
  Diagnostics problems;
  State stored = decodeState(resource->schema, *state, problems);
  if (!problems.empty()) return withDiagnostics(failed, problems);
  return read(resource->schema, type, stored, progress, {});
}

ProtocolHandler::Answer ProtocolHandler::importResourceState(const Json& json_params,
                                                             const ProgressFunc& progress) {
  Params params(json_params);
  std::string type = params.text("type");
  std::string id = params.text("id");
  if (params.error()) return std::unexpected(*params.error());
  const Provider& def = instance_.definition();
  // Checked before the import for two reasons: an unknown type is reported without calling the
  // instance, and the fallback in the loop below relies on this type having a schema.
  if (!def.resource(type)) {
    return withDiagnostics(Json{{"imported", Json::array()}}, unknownType("resource", type));
  }

  ImportResult r = instance_.importResourceState(type, id, progress);
  Json imported = Json::array();
  for (const ImportedResource& item : r.imported) {
    auto item_resource = def.resource(item.type);
    // An import may return resources of other types than the one asked for. When such a type is
    // not declared, its state is written by the requested type's schema, which is known to exist;
    // "type" still carries the item's own name.
    if (!item_resource) item_resource = def.resource(type);
    imported.push_back(
        Json{{"type", item.type}, {"state", encodeState(item_resource->schema, item.state)}});
  }
  return withDiagnostics(Json{{"imported", std::move(imported)}}, r.diagnostics);
}

ProtocolHandler::Answer ProtocolHandler::lookUpResource(const Json& json_params,
                                                        const ProgressFunc& progress) {
  Params params(json_params);
  std::string type = params.text("type");
  const Json* look_for = params.object("look_for", false);
  if (params.error()) return std::unexpected(*params.error());
  std::map<std::string, std::string> wanted;
  for (const auto& [key, value] : look_for->items()) {
    // A value that is not a string is a protocol error naming its key. This is checked before the
    // type, so a request wrong in both ways gets this error and not the unknown type diagnostic.
    if (!value.is_string()) {
      return std::unexpected(
          invalidParams(base::format("params.look_for.%s: expected a string", key)));
    }
    wanted.emplace(key, value.get<std::string>());
  }
  if (!instance_.definition().resource(type)) {
    return withDiagnostics(Json{{"ids", Json::array()}}, unknownType("resource", type));
  }
  LookUpResult r = instance_.lookUpResource(type, wanted, progress);
  return withDiagnostics(Json{{"ids", r.ids}}, r.diagnostics);
}

ProtocolHandler::Answer ProtocolHandler::readDataSource(const Json& json_params,
                                                        const ProgressFunc& progress) {
  Params params(json_params);
  std::string type = params.text("type");
  const Json* config = params.object("config", false);
  if (params.error()) return std::unexpected(*params.error());
  // Used for failures found before the read, an unknown type or a config with structural problems;
  // in both cases the data source is not called.
  Json failed = {{"state", nullptr}};
  auto source = instance_.definition().dataSource(type);
  if (!source) return withDiagnostics(failed, unknownType("data source", type));
  Diagnostics problems;
  Value::Map values = decodeConfig(source->schema, *config, problems);
  if (!problems.empty()) return withDiagnostics(failed, problems);
  return readSource(source->schema, type, values, progress, {});
}

}  // namespace sdk
