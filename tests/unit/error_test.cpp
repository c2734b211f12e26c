// Passing errors up: PLINX_TRY yields a success's value and returns a failure's error.
#include <gtest/gtest.h>

#include <string>

#include "framework/rt/error.h"

using plinx::rt::Error;
using plinx::rt::ErrorKind;
using plinx::rt::Result;
using plinx::rt::Status;

namespace {

Result<std::string> word(bool ok) {
  if (ok) return std::string("lock");
  return plinx::rt::invalid_argument("no word");
}
Status check(bool ok) { return ok ? Status() : Status(ErrorKind::Busy); }

// Each step that fails ends the function with its own error.
Result<size_t> length_of(bool word_ok, bool check_ok) {
  std::string w = PLINX_TRY(word(word_ok));
  PLINX_TRY(check(check_ok));
  return w.size();
}

}  // namespace

TEST(Try, YieldsTheValueOrReturnsTheError) {
  struct Case {
    bool word_ok, check_ok;
    Result<size_t> want;
  } cases[] = {
      {true, true, size_t{4}},
      {false, true, plinx::rt::invalid_argument("no word")},
      {true, false, Error(ErrorKind::Busy)},
  };
  for (const auto& c : cases) {
    Result<size_t> got = length_of(c.word_ok, c.check_ok);
    ASSERT_EQ(c.want.ok(), got.ok()) << c.word_ok << c.check_ok;
    if (got.ok()) EXPECT_EQ(*c.want, *got);
    else EXPECT_EQ(c.want.error(), got.error());
  }
}
