// The refusals of a check's create and update that the configuration alone
// decides, made again before planning so that a plan does not promise what
// apply will refuse. The texts are those of the refusals.
#ifndef NIVORA_CHECK_VALIDATION_H_
#define NIVORA_CHECK_VALIDATION_H_

#include "sdk/diagnostic.h"
#include "sdk/resource_data.h"

namespace nivora {

// Errors: a type block missing or given twice, a timeout longer than the
// period, a cloudwatch period other than 1m or 5m, and the type's own rules
// (statsd's target, a tessaly block without a check mode). A warning: a check
// without metrics, which planning lets through. Values not known yet, and
// attributes whose value is the stored one at validation, are skipped.
sdk::Diagnostics checkValidateConfig(const sdk::Data& d);

}  // namespace nivora

#endif  // NIVORA_CHECK_VALIDATION_H_
