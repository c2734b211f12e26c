#include "framework/plinx/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace plinx {
namespace {

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += char(b);
  return s;
}

std::string hex(std::string_view s) {
  std::string out;
  for (unsigned char c : s) out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15];
  return out;
}

// Each value's bytes as another mod would write them; decoding them gives the value back.
TEST(Values, EachKindEncodesToItsTagAndLittleEndianBytes) {
  struct Case {
    Value value;
    std::string encoded;
  };
  const std::vector<Case> cases = {
      {int64_t(1), bytes({1, 1, 0, 0, 0, 0, 0, 0, 0})},
      {int64_t(-2), bytes({1, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {int64_t(0x0102030405060708), bytes({1, 8, 7, 6, 5, 4, 3, 2, 1})},
      {1.5, bytes({2, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F})},
      {-0.0, bytes({2, 0, 0, 0, 0, 0, 0, 0, 0x80})},
      {true, bytes({3, 1})},
      {false, bytes({3, 0})},
      {std::string(""), bytes({4, 0, 0})},
      {std::string("h\xC3\xA9"), bytes({4, 3, 0, 'h', 0xC3, 0xA9})},
      {EntityValue{0x1122334455667788, 0xAABBCCDD},
       bytes({5, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0xDD, 0xCC, 0xBB, 0xAA})},
  };
  for (const Case& c : cases) {
    auto enc = encode_values({c.value});
    ASSERT_TRUE(enc.ok()) << hex(c.encoded);
    EXPECT_EQ(hex(*enc), hex(c.encoded));
    auto dec = decode_values(c.encoded);
    ASSERT_TRUE(dec.ok()) << hex(c.encoded);
    ASSERT_EQ(dec->size(), 1u);
    EXPECT_EQ((*dec)[0], c.value) << hex(c.encoded);
    if (const double* d = std::get_if<double>(&(*dec)[0])) {
      EXPECT_EQ(std::signbit(*d), std::signbit(std::get<double>(c.value)));
    }
  }
}

TEST(Values, ASequenceKeepsItsOrderAndAnyNonZeroByteIsYes) {
  const std::vector<Value> seq = {std::string("go"), int64_t(7), EntityValue{16, 3}, false, 2.25};
  auto enc = encode_values(seq);
  ASSERT_TRUE(enc.ok());
  auto dec = decode_values(*enc);
  ASSERT_TRUE(dec.ok());
  EXPECT_EQ(*dec, seq);

  auto yes = decode_values(bytes({3, 0x80, 3, 0xFF}));
  ASSERT_TRUE(yes.ok());
  EXPECT_EQ(*yes, (std::vector<Value>{true, true}));
  auto none = decode_values("");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST(Values, AnUnreadableBlockGivesNothingAtAll) {
  const std::string good = bytes({3, 1});
  const std::vector<std::string> bad = {
      bytes({0}),                             // no such tag
      bytes({6, 0}),                          // no such tag
      good + bytes({9}),                      // a good value, then an unknown tag
      bytes({1, 0, 0, 0, 0, 0, 0, 0}),        // integer one byte short
      bytes({2, 0, 0, 0}),                    // number short
      bytes({3}),                             // yes/no without its byte
      bytes({4, 1}),                          // length cut
      bytes({4, 3, 0, 'a', 'b'}),             // text shorter than its length
      bytes({4, 2, 0, 0xC3, 0x28}),           // text not UTF-8
      bytes({4, 1, 0, 0x80}),                 // lone continuation byte
      bytes({5, 1, 2, 3, 4, 5, 6, 7, 8, 9}),  // entity without all of its guid
      good + bytes({1}),                      // a good value, then a tag with nothing after it
  };
  for (const std::string& b : bad) EXPECT_FALSE(decode_values(b).ok()) << hex(b);
}

TEST(Values, EncodingRefusesWhatWouldNotFitOrNotBeRead) {
  // A text value costs 3 bytes beside its text: 445 bytes fill 448 exactly.
  EXPECT_TRUE(encode_values({std::string(445, 'x')}).ok());
  EXPECT_FALSE(encode_values({std::string(446, 'x')}).ok());
  EXPECT_FALSE(encode_values({std::string(445, 'x'), true}).ok());
  EXPECT_TRUE(encode_values({std::string(500, 'x')}, 503).ok());
  EXPECT_FALSE(encode_values({std::string(0x10000, 'x')}, 0x20000).ok());
  EXPECT_TRUE(encode_values({std::string(0xFFFF, 'x')}, 0x20000).ok());
  EXPECT_FALSE(encode_values({std::string("\xFF")}).ok());
  EXPECT_TRUE(encode_values({}).ok());
}

}  // namespace
}  // namespace plinx
