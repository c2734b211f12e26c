// Scenario files: the parser of the files plinx-sim scenario plays.
//
// Properties:
//  - any bytes either parse into steps or give one "FILE:LINE: message" with the line in the file;
//  - the steps stand in the file's order, each on a line of the file, with its source text;
//  - the expectations counted are the expectation steps;
//  - CRLF line ends, a comment after every line and a blank first line change nothing but the
//    line numbers (which move by one for the blank line).
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/scenario.h"
#include "tests/fuzz/fuzz_check.h"

using namespace gamesim::scenario;

namespace {

size_t line_count(std::string_view text) {
  size_t n = 1;
  for (char c : text) n += c == '\n';
  return n;
}

// The error's line number, checking the "FILE:LINE: message" form.
uint32_t error_line(const std::string& error, std::string_view text) {
  const std::string prefix = "f.scn:";
  FUZZ_CHECK(error.compare(0, prefix.size(), prefix) == 0, error);
  size_t colon = error.find(": ", prefix.size());
  FUZZ_CHECK(colon != std::string::npos && colon > prefix.size(), error);
  uint32_t line = 0;
  for (size_t i = prefix.size(); i < colon; ++i) {
    FUZZ_CHECK(error[i] >= '0' && error[i] <= '9', error);
    line = line * 10 + uint32_t(error[i] - '0');
    FUZZ_CHECK(line <= 1000000, error);
  }
  FUZZ_CHECK(line >= 1 && line <= line_count(text), error);
  FUZZ_CHECK(colon + 2 < error.size(), error);
  return line;
}

bool same_steps(const Script& a, const Script& b, uint32_t shift) {
  if (a.steps.size() != b.steps.size() || a.settings != b.settings || a.expectations != b.expectations) return false;
  for (size_t i = 0; i < a.steps.size(); ++i) {
    const Step& x = a.steps[i];
    const Step& y = b.steps[i];
    if (x.op != y.op || x.line + shift != y.line || x.text != y.text || x.text2 != y.text2 || x.path != y.path ||
        x.items != y.items || x.strips != y.strips || x.keys != y.keys || x.number != y.number || x.count != y.count ||
        x.hash != y.hash || x.model != y.model || x.name != y.name || x.id != y.id)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Parsed parsed = parse("f.scn", text);
  FUZZ_CHECK(parsed.script.has_value() != !parsed.error.empty(), fuzz::quoted(text));
  uint32_t failed_at = 0;
  if (parsed.script) {
    const Script& s = *parsed.script;
    uint32_t last = 0, expectations = 0;
    for (const Step& step : s.steps) {
      FUZZ_CHECK(step.line > last && step.line <= line_count(text), fuzz::quoted(text));
      FUZZ_CHECK(!step.source.empty() && text.find(step.source) != std::string_view::npos, fuzz::quoted(step.source));
      FUZZ_CHECK(step.source.front() != ' ' && step.source.back() != ' ', fuzz::quoted(step.source));
      expectations += step.is_expectation();
      last = step.line;
    }
    FUZZ_CHECK(expectations == s.expectations, fuzz::quoted(text));
  } else {
    failed_at = error_line(parsed.error, text);
  }

  // The same file written three other ways (a file with CRs of its own aside).
  if (text.find('\r') != std::string_view::npos) return 0;
  std::string crlf, commented, blank_first = "\n" + std::string(text);
  for (size_t pos = 0;;) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    crlf += line;
    commented += line;
    commented += " # a note";
    if (nl == std::string_view::npos) break;
    crlf += "\r\n";
    commented += '\n';
    pos = nl + 1;
  }
  const Parsed from_crlf = parse("f.scn", crlf);
  const Parsed from_blank = parse("f.scn", blank_first);
  if (parsed.script) {
    const Parsed from_commented = parse("f.scn", commented);
    FUZZ_CHECK(from_crlf.script && same_steps(*parsed.script, *from_crlf.script, 0), fuzz::quoted(crlf));
    FUZZ_CHECK(from_blank.script && same_steps(*parsed.script, *from_blank.script, 1), fuzz::quoted(blank_first));
    FUZZ_CHECK(from_commented.script && same_steps(*parsed.script, *from_commented.script, 0), fuzz::quoted(commented));
  } else {
    FUZZ_CHECK(!from_crlf.script && error_line(from_crlf.error, crlf) == failed_at, from_crlf.error);
    FUZZ_CHECK(!from_blank.script && error_line(from_blank.error, blank_first) == failed_at + 1, from_blank.error);
  }
  return 0;
}
