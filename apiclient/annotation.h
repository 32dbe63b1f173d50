// Annotations: titled notes on a span of time, shown on graphs.
#ifndef APICLIENT_ANNOTATION_H_
#define APICLIENT_ANNOTATION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apiclient/api_types.h"
#include "apiclient/record_members.h"
#include "base/error.h"

namespace apiclient {

struct Annotation {
  std::string Category;
  std::string CID;
  uint32_t Created = 0;
  std::string Description;
  uint32_t LastModified = 0;
  std::string LastModifiedBy;
  // Has three states: nullopt, an empty list and a filled list. The first two compare unequal.
  std::optional<std::vector<std::string>> RelatedMetrics;
  // As an unsigned 32-bit count of seconds it reaches into the year 2106.
  uint32_t Start = 0;  // seconds since the epoch
  // Nothing here keeps Stop at or after Start; as both are unsigned, Stop - Start wraps when Stop
  // is smaller.
  uint32_t Stop = 0;
  std::string Title;

  bool operator==(const Annotation&) const = default;
};

// clang-format off
constexpr auto jsonRecord(const Annotation*) {
  using R = Annotation;
  // The keys with a leading underscore are the ones marked kOmitEmpty; the others are not.
  return recordFields("Annotation",
      field("category", &R::Category),
      field("_cid", &R::CID, kOmitEmpty),
      field("_created", &R::Created, kOmitEmpty),
      field("description", &R::Description),
      field("_last_modified", &R::LastModified, kOmitEmpty),
      field("_last_modified_by", &R::LastModifiedBy, kOmitEmpty),
      field("rel_metrics", &R::RelatedMetrics),
      field("start", &R::Start),
      field("stop", &R::Stop),
      field("title", &R::Title));
}
// clang-format on

base::Result<Annotation> FetchAnnotation(API& api, const CIDType& cid);
base::Result<std::vector<Annotation>> FetchAnnotations(API& api);
base::Result<Annotation> CreateAnnotation(API& api, const Annotation* cfg);
base::Result<Annotation> UpdateAnnotation(API& api, const Annotation* cfg);
// API::Delete counts a 404 as success when an earlier attempt of the same request went unanswered,
// since that attempt removed the object. A 404 on the first attempt stays an error.
base::Result<bool> DeleteAnnotation(API& api, const Annotation* cfg);
// Needs only the identifier, so the record does not have to be fetched first.
base::Result<bool> DeleteAnnotationByCID(API& api, const CIDType& cid);
base::Result<std::vector<Annotation>> SearchAnnotations(
    API& api, const std::optional<SearchQueryType>& query,
    const std::optional<SearchFilterType>& filter);

}  // namespace apiclient

#endif  // APICLIENT_ANNOTATION_H_
