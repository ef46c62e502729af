// The store version rules: which texts are versions, and raising one part.
#pragma once

#include <string>
#include <string_view>

namespace mq {

enum class VersionPart { Major = 0, Minor = 1, Patch = 2 };

// One to three dot-separated parts of one to nine ASCII digits each.
bool is_valid_version(std::string_view text);

// The next version with `part` raised and the later parts zeroed; always three parts.
std::string bump_version(std::string_view text, VersionPart part);

}  // namespace mq
