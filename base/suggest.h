// "did you mean" for a name that is not known: the one known name that is
// clearly close to it.
#ifndef BASE_SUGGEST_H_
#define BASE_SUGGEST_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// The number of single-character insertions, deletions, substitutions and
// swaps of two neighbours that turn one text into the other.
size_t editDistance(std::string_view a, std::string_view b);

// The candidate within a few edits of the name (one for names of up to three
// characters, two up to seven, three beyond), when no other candidate is as
// close; nothing when the name is itself a candidate.
std::optional<std::string> closestName(std::string_view name,
                                       const std::vector<std::string>& candidates);

// "; did you mean `NAME`?" for the closest candidate, or "".
std::string didYouMean(std::string_view name, const std::vector<std::string>& candidates);

}  // namespace base

#endif  // BASE_SUGGEST_H_
