// Text helpers shared by every module: Unicode-aware trimming, line splitting,
// UTF-8 checks and lossy decoding, number parsing, terminal escapes removed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mq {

// True for the code points with the Unicode White_Space property.
bool is_unicode_space(char32_t c);

// Removes leading and trailing Unicode White_Space (not just ASCII blanks).
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Splits at LF; a CR right before the LF is dropped; a last line without LF counts,
// an empty text or a text ending in LF adds no empty last line.
std::vector<std::string_view> split_lines(std::string_view text);

// Splits at every occurrence of `sep` (an empty text gives one empty part).
std::vector<std::string_view> split(std::string_view text, char sep);

bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 bytes of one Unicode scalar value.
void append_utf8(std::string& out, char32_t c);

// The length of the valid UTF-8 sequence that starts at `pos` (< bytes.size()),
// 0 when the bytes there are not one.
std::size_t utf8_length_at(std::string_view bytes, std::size_t pos);

// Decodes bytes as UTF-8, replacing each invalid sequence by U+FFFD (one per
// maximal invalid subpart, the usual substitution rule).
std::string utf8_lossy(std::string_view bytes);

// Number of Unicode code points of valid UTF-8 text.
std::size_t code_point_count(std::string_view text);
// The first `n` code points of valid UTF-8 text (all of it when it is shorter).
std::string first_code_points(std::string_view text, std::size_t n);

// The text without ANSI escape sequences (CSI sequences whole, other escapes as
// ESC plus one character).
std::string strip_ansi(std::string_view text);
// The same, removing the sequences from `text` itself.
void strip_ansi_in_place(std::string& text);

// An unsigned 32-bit number: an optional "+", then ASCII digits only, at most
// 4294967295. Anything else (empty, blanks, sign "-", overflow) gives nothing.
std::optional<std::uint32_t> parse_u32(std::string_view text);

// Same rule for 64 bits.
std::optional<std::uint64_t> parse_u64(std::string_view text);

// A signed 64-bit number: an optional "+" or "-", then ASCII digits only, within
// the range of std::int64_t. Anything else gives nothing.
std::optional<std::int64_t> parse_i64(std::string_view text);

// n + 1 that stops at the largest value instead of wrapping.
std::uint32_t saturating_increment(std::uint32_t n);

bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);

// ASCII lower and upper case; other bytes unchanged.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

// Percent-encodes every byte except ASCII letters, digits and "-._~" (upper-case hex).
std::string percent_encode(std::string_view bytes);

// Replaces every occurrence of `from` by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace mq
