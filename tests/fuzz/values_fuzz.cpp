// The value encoding of argument blocks and bus event payloads.
//  - decoding never reads past the input and either takes every byte or refuses the block;
//  - a block it takes encodes back to the same bytes, except that a yes/no byte becomes 0 or 1;
//  - whatever encode_values accepts decodes to the same values.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/plinx/values.h"
#include "framework/rt/utf8.h"
#include "tests/fuzz/fuzz_check.h"

using namespace plinx;

namespace {

// The input with every yes/no byte made 0 or 1, walking it as the format says; false when the
// walk finds it unreadable.
bool canonical(std::string_view in, std::string& out) {
  size_t at = 0;
  while (at < in.size()) {
    const uint8_t tag = uint8_t(in[at]);
    size_t len;
    if (tag == 1 || tag == 2) len = 8;
    else if (tag == 3) len = 1;
    else if (tag == 5) len = 12;
    else if (tag == 4) {
      if (in.size() - at - 1 < 2) return false;
      const size_t n = uint8_t(in[at + 1]) | size_t(uint8_t(in[at + 2])) << 8;
      if (in.size() - at - 3 < n || !plinx::rt::is_valid_utf8(in.substr(at + 3, n))) return false;
      len = 2 + n;
    } else {
      return false;
    }
    if (in.size() - at - 1 < len) return false;
    out += in.substr(at, 1 + len);
    if (tag == 3) out.back() = in[at + 1] != 0 ? 1 : 0;
    at += 1 + len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string want;
  const bool readable = canonical(in, want);
  auto dec = decode_values(in);
  FUZZ_CHECK(dec.ok() == readable, fuzz::quoted(in));
  if (!dec.ok()) return 0;

  auto enc = encode_values(*dec, size);
  FUZZ_CHECK(enc.ok(), fuzz::quoted(in));
  FUZZ_CHECK(*enc == want, fuzz::quoted(in) + " gave " + fuzz::quoted(*enc));
  if (size > 0) FUZZ_CHECK(!encode_values(*dec, size - 1).ok(), fuzz::quoted(in));

  auto again = decode_values(*enc);
  FUZZ_CHECK(again.ok() && again->size() == dec->size(), fuzz::quoted(in));
  for (size_t i = 0; i < dec->size(); ++i) {
    const Value &a = (*dec)[i], &b = (*again)[i];
    // NaN payloads compare unequal: compare numbers by their bits.
    if (const double* x = std::get_if<double>(&a)) {
      const double* y = std::get_if<double>(&b);
      FUZZ_CHECK(y && std::memcmp(x, y, sizeof *x) == 0, fuzz::quoted(in));
    } else {
      FUZZ_CHECK(a == b, fuzz::quoted(in));
    }
  }
  return 0;
}
