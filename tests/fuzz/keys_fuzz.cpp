// Key bindings: the [keys] values and their display form.
//
// Properties:
//  - a parsed binding names one of the 86 keys, with modifier flags 0 or 1;
//  - one binding per comma-separated part, none for "none" / "unbound";
//  - names ignore ASCII case and the spaces and tabs around "+" and ",";
//  - the display form of every binding, and of a whole list, parses back to the same;
//  - a binding is held with exactly its keys down, and not with its key up or with a
//    modifier more.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/rt/keys.h"
#include "framework/rt/utf8.h"
#include "tests/fuzz/fuzz_check.h"

using namespace plinx::rt;

namespace {

constexpr uint8_t VK_SHIFT = 16, VK_CTRL = 17, VK_ALT = 18;

std::string show(const std::vector<KeyBinding>& list) { return fuzz::quoted(bindings_text(list)); }

bool same_result(const Result<std::vector<KeyBinding>>& a, const Result<std::vector<KeyBinding>>& b) {
  if (a.ok() != b.ok()) return false;
  return !a.ok() || *a == *b;
}

void check_held(const KeyBinding& b) {
  const uint8_t vk = key_virtual_key(b.key);
  FUZZ_CHECK(vk != 0, key_name(b.key));
  KeySnapshot keys;
  keys.down[vk] = 1;
  if (b.ctrl) keys.down[VK_CTRL] = 1;
  if (b.shift) keys.down[VK_SHIFT] = 1;
  if (b.alt) keys.down[VK_ALT] = 1;
  FUZZ_CHECK(binding_held(b, keys), binding_text(b));
  FUZZ_CHECK(any_binding_held({b}, keys), binding_text(b));

  KeySnapshot up = keys;
  up.down[vk] = 0;
  FUZZ_CHECK(!binding_held(b, up), binding_text(b));

  // One more modifier (the left or right one counts too) than the binding asks for.
  const struct {
    uint8_t flag;
    uint8_t vk;
    uint8_t side;
  } mods[] = {{b.ctrl, VK_CTRL, 162}, {b.shift, VK_SHIFT, 161}, {b.alt, VK_ALT, 164}};
  for (const auto& m : mods) {
    if (m.flag || m.vk == vk) continue;
    KeySnapshot more = keys;
    more.down[m.side] = 1;
    FUZZ_CHECK(!binding_held(b, more), binding_text(b) + " with an extra modifier");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = parse_bindings(text);

  // ASCII case and spacing around the separators never matter.
  std::string upper(text), spaced;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  for (char c : text) {
    if (c == '+' || c == ',') spaced += std::string(" \t") + c + "  ";
    else spaced += c;
  }
  FUZZ_CHECK(same_result(parsed, parse_bindings(upper)), fuzz::quoted(upper));
  FUZZ_CHECK(same_result(parsed, parse_bindings(spaced)), fuzz::quoted(spaced));

  if (!parsed) {
    FUZZ_CHECK(!parsed.error().detail().empty(), fuzz::quoted(text));
    return 0;
  }
  const std::vector<KeyBinding>& list = *parsed;
  const std::string_view whole = trim_ascii(text);
  if (equals_ignore_ascii_case(whole, "none") || equals_ignore_ascii_case(whole, "unbound")) {
    FUZZ_CHECK(list.empty(), fuzz::quoted(text));
    return 0;
  }
  const size_t parts = size_t(std::count(text.begin(), text.end(), ',')) + 1;
  FUZZ_CHECK(list.size() == parts, fuzz::quoted(text) + " gave " + show(list));

  for (const KeyBinding& b : list) {
    FUZZ_CHECK(b.key < KEY_COUNT && !key_name(b.key).empty(), fuzz::quoted(text));
    FUZZ_CHECK(b.ctrl <= 1 && b.shift <= 1 && b.alt <= 1, fuzz::quoted(text));
    FUZZ_CHECK(KeyBinding::from_packed(b.packed()) == b, binding_text(b));
    const auto one = parse_bindings(binding_text(b));
    FUZZ_CHECK(one && one->size() == 1 && (*one)[0] == b, fuzz::quoted(binding_text(b)));
    check_held(b);
  }
  const auto back = parse_bindings(bindings_text(list));
  FUZZ_CHECK(back && *back == list, fuzz::quoted(text) + " shown as " + show(list));
  return 0;
}
