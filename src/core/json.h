// The one JSON reader of the program: strict about syntax (one value, nothing but
// white space after it) and able to tell where a key was repeated, so that each
// file format can decide whether a repeat is an error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/core/result.h"

namespace mq {

using Json = nlohmann::ordered_json;

// A key that occurred more than once in one object; `object` is the JSON pointer
// of that object ("" for the top level). The later value is the one kept.
struct DuplicateKey {
  std::string object;
  std::string key;
  friend bool operator==(const DuplicateKey&, const DuplicateKey&) = default;
};

struct ParsedJson {
  Json value;
  std::vector<DuplicateKey> duplicates;
};

// Parses one JSON value; repeated keys keep the later value and are reported.
Result<ParsedJson> parse_json_with_duplicates(std::string_view text);

// Parses one JSON value and fails on a key repeated in any object.
Result<Json> parse_json_strict(std::string_view text);

// Pretty text with a two-space indent and no final line break; invalid UTF-8 in a
// string is replaced by U+FFFD instead of failing.
std::string dump_pretty(const Json& value);

// The pretty text of one of the program's own files. Texts read from files are
// valid UTF-8; only paths picked from the file system can carry other bytes, so
// that is what the error names.
Result<std::string> dump_file_json(const Json& value);

// One compact line.
std::string dump_compact(const Json& value);

}  // namespace mq
