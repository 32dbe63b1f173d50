// Release number and prerelease label of the provider framework layer; the
// provider sends "Gantrel v" and this version with every request.
#ifndef SDK_VERSION_H_
#define SDK_VERSION_H_

#include <string>

namespace sdk {

inline constexpr const char* kReleaseVersion = "0.1.0";
inline constexpr const char* kPrereleaseLabel = "";

// The release number, followed by "-" and the label when the label is not empty.
inline std::string versionString() {
  std::string v = kReleaseVersion;
  if (kPrereleaseLabel[0] != '\0') v.append("-").append(kPrereleaseLabel);
  return v;
}

}  // namespace sdk

#endif  // SDK_VERSION_H_
