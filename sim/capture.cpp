/*
 * Builds one JSON object by appending to a single string: shown_json starts with the movie call
 * from calls_json, drops that object's closing brace, and adds the screen, the notifications and
 * the help before closing it again. Text values go through json_string, so escaping is left to
 * that one place, while the keys, commas and brackets are written by hand here.
 */
#include "sim/capture.h"

namespace gamesim {
namespace {

void strings(std::string& out, const std::vector<std::string>& list) {
  out += '[';
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    json_string(out, list[i]);
  }
  out += ']';
}

void screen_json(std::string& out, const Screen& s) {
  out += "{\"title\":";
  json_string(out, s.title);
  out += ",\"search\":";
  // No search is written as null, which keeps it apart from a search whose text is empty.
  if (s.search) json_string(out, *s.search);
  else out += "null";
  out += ",\"counter\":";
  json_string(out, s.counter);
  out += ",\"cursor\":" + std::to_string(s.cursor) + ",\"description\":";
  json_string(out, s.description);
  out += ",\"rows\":[";
  for (size_t i = 0; i < s.rows.size(); ++i) {
    const ScreenRow& r = s.rows[i];
    out += i > 0 ? ",{\"kind\":" : "{\"kind\":";
    json_string(out, std::string(1, r.kind));
    out += ",\"label\":";
    json_string(out, r.label);
    out += ",\"value\":";
    json_string(out, r.value);
    out += '}';
  }
  out += "]}";
}

}  // namespace

std::string shown_json(const Shown& shown) {
  MemberCall call;
  if (shown.menu != nullptr) {
    call.member = "root.plinx_set";
    call.args = shown.menu->set_args;
  } else {
    call.member = "root.plinx_hide";
  }
  std::string out = calls_json({call});
  out.pop_back();  // the calls object stays open for the rest
  out += ",\"screen\":";
  if (shown.menu != nullptr) screen_json(out, *shown.menu);
  else out += "null";
  out += ",\"notifications\":";
  strings(out, shown.notifications);
  out += ",\"help\":";
  strings(out, shown.help);
  out += '}';
  return out;
}

}  // namespace gamesim
