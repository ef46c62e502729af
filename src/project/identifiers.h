// The rules for the two store identifiers a project holds. Both end up pasted into
// Gradle, Kotlin, XML, shell scripts and store requests, so a value is checked
// where it is typed and again before a build uses it.
#pragma once

#include <cstddef>
#include <string_view>

#include "src/core/result.h"

namespace mq {

inline constexpr std::size_t kAndroidPackageMaxLength = 255;
inline constexpr std::size_t kIosBundleIdMaxLength = 155;

// The errors of a value that breaks the pattern. The value is not repeated in
// them: it may hold newlines, quotes or a whole script, and the field or the tool
// call that typed it shows it already.
inline constexpr std::string_view kAndroidPackageRule =
    "Android Package must be two or more parts separated by \".\", each a letter followed by letters, "
    "digits or \"_\" (like com.company.app)";
inline constexpr std::string_view kIosBundleIdRule =
    "iOS Bundle ID may hold only letters, digits, \"-\" and \".\", with no empty part and no \".\" at the "
    "start or end (like com.company.app)";

// An Android package: two or more parts separated by ".", each a letter followed
// by letters, digits or "_" ([A-Za-z][A-Za-z0-9_]*), at most 255 characters. Fails
// with the rule it breaks.
Status validate_android_package(std::string_view text);

// An iOS bundle id: letters, digits, "-" and "." ([A-Za-z0-9.-]+), no "." at the
// start or end and no empty part, at most 155 characters. Fails with the rule it
// breaks.
Status validate_ios_bundle_id(std::string_view text);

}  // namespace mq
