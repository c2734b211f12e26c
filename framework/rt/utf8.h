// UTF-8 checks and conversions, and the few ASCII helpers the parsers share.
//
// Invalid input is never an error here: every decoder splits bytes the same way, so that a
// maximal invalid subsequence (Unicode 15, section 3.9, "U+FFFD substitution of maximal
// subparts") is one replacement character everywhere: in sanitize_utf8, utf8_to_utf16 and the
// code point count of utf8_length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plinx::rt {

inline constexpr char32_t REPLACEMENT_CHAR = 0xFFFD;

bool is_valid_utf8(std::string_view s);

// `s` with every maximal invalid subsequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view s);

// Invalid input becomes U+FFFD, as in sanitize_utf8.
std::u16string utf8_to_utf16(std::string_view s);

// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view s);

// Appends the encoding of `c`; surrogates and values above U+10FFFF append U+FFFD.
void append_utf8(std::string& out, char32_t c);

// Writes the encoding of `c` (as append_utf8) to out[0..3] and returns its length.
size_t encode_utf8(char32_t c, char* out);

// Number of code points; each maximal invalid subsequence counts as one.
size_t utf8_length(std::string_view s);

// Longest prefix of at most `max_bytes` bytes that does not split a code point.
std::string_view utf8_cut(std::string_view s, size_t max_bytes);

// Prefix holding the first `code_points` code points (counted as utf8_length counts them).
std::string_view utf8_take(std::string_view s, size_t code_points);

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// Without leading and trailing spaces and tabs.
std::string_view trim_ascii(std::string_view s);

// Appends `s` with backslash, tab, newline and carriage return written as \\ \t \n \r,
// a backslash before each character of `quoted`, and without the characters of `dropped`.
void append_escaped(std::string& out, std::string_view s, std::string_view quoted = {}, std::string_view dropped = {});

// The field of a `sep`-separated list that starts at `pos`, trimmed as trim_ascii trims; `pos`
// moves past the separator, or to npos after the last field.
std::string_view next_field(std::string_view text, char sep, size_t& pos);

}  // namespace plinx::rt
