// Resource data: what one operation reads and writes. Each operation gets its
// own Data; nothing in it is shared with other operations.
//
// get reads, in create and update: the configured value (raw, before any
// state function); else the default; else, for computed attributes, the value
// stored by the last read (nothing on create); else the zero value of the
// kind. Outside create and update (refresh, exists, delete, import) every
// attribute reads as its stored value. Values written with set win over all
// of these for the rest of the operation.
//
// Block elements come as maps that hold every declared attribute; list blocks
// as lists of such maps, set blocks as HashedSets of them.
#ifndef SDK_RESOURCE_DATA_H_
#define SDK_RESOURCE_DATA_H_

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "sdk/schema.h"
#include "sdk/value.h"

namespace sdk {

class SetCompletions;

// A stored object: every attribute, and the identifier apart from them (a
// data source may declare an attribute named "id" of its own).
struct State {
  std::string id;
  Value::Map attributes;

  bool operator==(const State&) const = default;
};

class Data {
 public:
  enum class Mode {
    kCreate,  // config, nothing stored
    kUpdate,  // config and the stored state
    kStored,  // the stored state only
    kConfig,  // config only: provider settings, data sources
    // config, and a stored state that may exist but is not known (validation
    // of a resource): a computed attribute the config leaves out, which an
    // update would read from the state, reads as unknown.
    kValidate,
  };

  // The layer builds Data with these; tests of provider code may too. Config
  // values convert to the declared kinds; values that cannot are left out.
  static Data forCreate(const Schema& schema, const Value::Map& config);
  static Data forUpdate(const Schema& schema, const Value::Map& config, const State& stored);
  static Data forStored(const Schema& schema, const State& stored);
  static Data forConfig(const Schema& schema, const Value::Map& config);
  static Data forCreate(std::shared_ptr<const Schema> schema, const Value::Map& config);
  static Data forUpdate(std::shared_ptr<const Schema> schema, const Value::Map& config,
                        const State& stored);
  static Data forStored(std::shared_ptr<const Schema> schema, const State& stored);
  static Data forConfig(std::shared_ptr<const Schema> schema, const Value::Map& config);
  // For the layer: data from values already in their declared kinds (a
  // validated configuration, a converted stored state), so that one
  // operation converts each of them only once. Sets of blocks are completed
  // through sets when given, which the operation's other steps share.
  static Data fromConverted(std::shared_ptr<const Schema> schema, Mode mode, Value::Map config,
                            Value::Map stored, std::string id,
                            std::shared_ptr<SetCompletions> sets = nullptr);

  // The attribute's value as described above. An undeclared name is a
  // provider defect: it logs an "[ERROR] PROVIDER BUG:" line and gives null.
  Value get(std::string_view name) const;
  // The value, unless it is the zero value of its kind ("", 0, 0.0, false,
  // an empty collection), which counts as unset.
  std::optional<Value> getIfSet(std::string_view name) const;

  // True when the configuration of this operation gives the attribute: a
  // known or unknown value, not null or absent; a default or a stored value
  // does not count, an empty text or zero does. Only create, update and
  // configuration data have a configuration. The key may be a path into
  // blocks, lists and maps, "tessaly.0.http_addr": list and set elements by
  // their position in the configuration; a path through an unknown value
  // gives false.
  bool configHas(std::string_view key) const;

  // Writes an attribute; on error the attribute keeps its previous value.
  // Null writes the zero value; an int is accepted for a float, a list for a
  // set; block element maps may omit attributes (zero values) and carry
  // undeclared keys (dropped).
  base::Status set(std::string_view name, const Value& value);
  // The same, moving a value that is in the attribute's kind already.
  base::Status set(std::string_view name, Value&& value);

  const std::string& id() const { return id_; }
  void setId(std::string id);

  // A refresh runs the existence test, then the read, on the same object.
  // The existence test keeps the record it fetched here and the layer hands
  // it to the read, which takes it instead of fetching the object again.
  // Nothing is kept outside a refresh, and it goes with the refresh's data.
  void keepFetched(std::any record) { fetched_ = std::move(record); }
  std::any takeFetched() { return std::exchange(fetched_, std::any()); }
  // For the layer: data of a refresh whose stored values (as they came, in
  // raw, which must outlive the data) are converted to their declared kinds
  // when first read, as most of them are written afresh by the read. A value
  // that does not convert reads as absent. Values converted already (by the
  // data of the refresh's existence test) are handed on in converted.
  static Data forRefresh(std::shared_ptr<const Schema> schema, const Value::Map& raw,
                         std::string id, Value::Map converted = {});
  // For the layer: the stored values converted so far, handed on to the data
  // of the next step of the same refresh; this data holds none afterwards.
  Value::Map releaseStored() {
    completed_.clear();
    return std::exchange(stored_, Value::Map());
  }
  // For the layer: the stored values, in declared kinds, of the attributes
  // not written: what the state after the operation keeps of them.
  Value::Map storedUnwritten() const;

  // For the layer.
  Mode mode() const { return mode_; }
  const Schema& schema() const { return *schema_; }
  std::shared_ptr<const Schema> sharedSchema() const { return schema_; }
  // Values written so far, converted to their declared kinds (raw: no state
  // function applied).
  const Value::Map& writes() const { return writes_; }
  // The last non-empty identifier set during the operation, or the initial one.
  const std::string& lastNonEmptyId() const { return last_id_; }
  const Value::Map& config() const { return config_; }
  // Every stored value in its declared kind.
  const Value::Map& stored() const;

 private:
  Data(std::shared_ptr<const Schema> schema, Mode mode, Value::Map config, Value::Map stored,
       std::string id);

  std::shared_ptr<const Schema> schema_;
  Mode mode_;
  Value::Map config_;  // configured values in their declared kinds, raw
  // The stored values as they came, converted when read; null: all of them
  // are in stored_.
  const Value::Map* raw_stored_ = nullptr;
  // The stored state, in declared kinds; a refresh's data fills it as it is read.
  mutable Value::Map stored_;
  // The stored value of the attribute in its declared kind, or null.
  const Value* storedValue(const std::string& name, const Attribute& attribute) const;
  template <typename V>
  base::Status write(std::string_view name, V&& value);
  Value::Map writes_;
  // Configured values as get completes them, kept for the rest of the
  // operation: the configuration and the stored values do not change, and
  // the checks of one operation read the same attributes many times.
  mutable Value::Map completed_;
  std::shared_ptr<SetCompletions> sets_;  // null: none shared
  std::string id_;
  std::string last_id_;
  std::any fetched_;
};

}  // namespace sdk

#endif  // SDK_RESOURCE_DATA_H_
