/*
 * Defines the annotation operations by handing the constant kAnnotations to a shared macro.
 */
#include "apiclient/annotation.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

constexpr Family kAnnotations{.name = "annotation", .plural = "annotations", .path = "/annotation"};

}  // namespace

// Must stay inside namespace apiclient and after kAnnotations.
APICLIENT_DEFINE_FAMILY_OPERATIONS(Annotation, Annotations, Annotation, kAnnotations)

}  // namespace apiclient
