// Helpers the unit and scenario tests share.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// A log or debugger line without the "plinx: " prefix, the "[seconds.millis] " stamp and the
// line end, where it has them.
std::string_view text_of(std::string_view line);
// Lines whose text is exactly `text`, whose text starts with `prefix`, and lines (as they
// stand, prefix and stamp included) that contain `needle`.
size_t count_lines(const std::vector<std::string>& lines, std::string_view text);
size_t count_starting(const std::vector<std::string>& lines, std::string_view prefix);
size_t count_containing(const std::vector<std::string>& lines, std::string_view needle);

// The library built with the small test mod in place of Vestory, beside the product; the same
// mod also comes as the packages plinx-menu-test-two and plinx-ps-button-prompts.
enum class TestMod { First, Two, PlayStationPrompts };
std::string test_mod_path(TestMod mod = TestMod::First);

}  // namespace test_support
