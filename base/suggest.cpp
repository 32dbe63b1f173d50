/*
 * Scores candidates by edit distance and offers one only when it is near enough and no different
 * candidate is equally near. closestName derives the limit from the length of the name, and
 * didYouMean puts its answer into words. Distances count bytes, so one changed non-ASCII character
 * can cost several edits.
 */
#include "base/suggest.h"

#include <algorithm>

namespace base {

size_t editDistance(std::string_view a, std::string_view b) {
  // Three rows of the table: two back for swaps, the one before, this one.
  std::vector<size_t> before2(b.size() + 1), before(b.size() + 1), row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j)
    before[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({before[j] + 1, row[j - 1] + 1, before[j - 1] + change});
      // Two swapped neighbours cost one edit: "regoin" is 1 away from "region", not 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before2[j - 2] + 1);
      }
    }
    // Moves each row one step back; row receives the oldest one, which the next round overwrites.
    std::swap(before2, before);
    std::swap(before, row);
  }
  return before[b.size()];
}

std::optional<std::string> closestName(std::string_view name,
                                       const std::vector<std::string>& candidates) {
  const size_t limit = name.size() <= 3 ? 1 : name.size() <= 7 ? 2 : 3;
  std::optional<std::string> best;
  // One above the limit, so that the first candidate within it is taken.
  size_t bestDistance = limit + 1;
  bool tie = false;
  for (const std::string& candidate : candidates) {
    const size_t d = editDistance(name, candidate);
    if (d == 0) return std::nullopt;
    if (d < bestDistance) {
      best = candidate;
      bestDistance = d;
      tie = false;
    } else if (d == bestDistance && best && candidate != *best) {
      tie = true;
    }
  }
  if (tie) return std::nullopt;
  return best;
}

std::string didYouMean(std::string_view name, const std::vector<std::string>& candidates) {
  auto closest = closestName(name, candidates);
  return closest ? "; did you mean `" + *closest + "`?" : "";
}

}  // namespace base
