/*
 * Warns during planning about collectors the account lacks. checkPlanCollectors walks the
 * configured elements and asks the provider's shared collectorCache about each usable id; the
 * cache calls fetchPresence the first time an id is seen and answers from memory afterwards. Only
 * a definite kMissing produces a warning, so a failed request never blocks or alters a plan.
 */
#include "nivora/collector_lookup.h"

#include <optional>
#include <utility>

#include "apiclient/broker.h"
#include "base/format.h"
#include "base/log.h"
#include "nivora/provider_context.h"
#include "nivora/resource_nivora_check.h"
#include "nivora/resource_ops.h"

namespace nivora {
namespace {

collectorPresence fetchPresence(apiclient::API& api, const std::string& cid) {
  base::Result<std::optional<apiclient::Broker>> fetched = apiclient::FetchBroker(api, cid);
  if (!fetched) {
    if (isNotFound(fetched.error())) return collectorPresence::kMissing;
    base::logf("[WARN] unable to look up collector %q at plan time: %s", cid, fetched.error().text);
    return collectorPresence::kUnknown;
  }
  // A successful answer with no broker, or one without a CID, counts as missing too.
  if (!fetched->has_value() || (*fetched)->CID.empty()) return collectorPresence::kMissing;
  return collectorPresence::kFound;
}

}  // namespace

collectorPresence collectorCache::lookup(apiclient::API& api, const std::string& cid) {
  std::shared_ptr<entry> e;
  {
    // The mutex covers only finding or creating the entry. The request runs after it is released,
    // so a slow look-up of one collector does not hold up others.
    std::lock_guard<std::mutex> lock(mu_);
    std::shared_ptr<entry>& slot = entries_[cid];
    if (!slot) slot = std::make_shared<entry>();
    e = slot;
  }
  // Concurrent callers for the same id wait here until the first has stored its result, which
  // makes the unlocked read below sound. A kUnknown result is remembered as well, so a failed
  // look-up is not retried.
  std::call_once(e->once, [&] { e->presence = fetchPresence(api, cid); });
  return e->presence;
}

sdk::Diagnostics checkPlanCollectors(const sdk::Data& d, const sdk::Context& meta) {
  const providerContext* ctx = contextOf(meta);
  if (ctx == nullptr || !ctx->client || !ctx->collectors) return {};
  std::optional<sdk::Value> collectors = d.getIfSet(checkCollectorAttr);
  if (!collectors || collectors->isUnknown()) return {};
  // Elements are named by their position in the configuration, where the
  // operator wrote them, when it has them in that order.
  if (auto configured = d.config().find(checkCollectorAttr);
      configured != d.config().end() && configured->second.isList()) {
    collectors = configured->second;
  }

  // The check as the operator knows it: its name, when the configuration
  // gives one that is known.
  std::string check;
  if (sdk::Value name = d.get(checkNameAttr); name.isString() && !name.asString().empty())
    check = base::format(" %q", name.asString());

  sdk::Diagnostics out;
  int64_t index = 0;
  for (const sdk::Value& element : collectors->items()) {
    // The temporary made for an element that is not a map lives as long as this reference.
    const sdk::Value& id = element.isMap() ? element.at(checkCollectorIDAttr) : sdk::Value();
    // The order matters: the look-up, which may send a request, runs only for a known, non-empty
    // id.
    if (id.isString() && !id.asString().empty() &&
        ctx->collectors->lookup(*ctx->client, id.asString()) == collectorPresence::kMissing) {
      sdk::AttributePath path{checkCollectorAttr, index, checkCollectorIDAttr};
      std::string text = base::format(
          "The account has no collector %q (%s): the service will refuse the check%s when it is "
          "created or updated",
          id.asString(), sdk::pathText(path), check);
      out.push_back(
          sdk::Diagnostic{sdk::Diagnostic::Severity::kWarning, std::move(text), std::move(path)});
    }
    // Skipped elements are counted too, so the index stays the position in the list: if the first
    // id is unknown, a missing second one is still reported at 1.
    ++index;
  }
  return out;
}

}  // namespace nivora
