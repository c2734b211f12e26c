#include "framework/plinx/mod_api.h"
#include "framework/plinx/registry.h"
#include "framework/plinx/runtime.h"
#include "framework/rt/link.h"
#include "framework/rt/log.h"

namespace plinx {
namespace {

std::string bindings_text(const std::vector<rt::KeyBinding>& bindings);

void log_mod_line(const ModManifest& m) {
  std::string line = rt::format("mod: {} {}", m.package, m.version);
  if (!m.author.empty()) line += rt::format(" by {}", m.author);
  if (!m.extra.empty()) line += rt::format(" ({})", m.extra);
  if (!m.description.empty()) line += rt::format(": {}", m.description);
  rt::log_line(line);
}

}  // namespace

StartResult start_runtime(bool from_hook, uint32_t thread_id) {
  if (!rt::link_valid()) return {RUN_STOPPED, nullptr};
  const ModDefinition& mod = mod_definition();
  rt::log_open(std::u16string(), "plinx.log");
  rt::logf("Plinx {} running {} {} (mod {} of {}); game timestamp {:#010x}", FRAMEWORK_VERSION, mod.manifest.package,
           mod.manifest.version, rt::mod_index() + 1, rt::mod_count(), rt::build_stamp());

  auto* runtime = new Runtime();
  runtime->home_thread = thread_id;
  mod.register_mod(*runtime);
  log_mod_line(mod.manifest);
  for (const auto& msg : runtime->startup_messages) rt::logf("config: {}", msg);
  runtime->startup_messages.clear();
  for (const auto& a : runtime->actions) {
    if (a.bindings.empty()) rt::logf("action `{}` (unbound)", a.name);
    else rt::logf("action `{}` on {}", a.name, bindings_text(a.bindings));
  }
  if (from_hook)
    rt::logf("running actions on thread {} (the thread of the first cheat-input call)", thread_id);
  else
    rt::log_line("registered early, before the game's UI loads; actions run on the first cheat-input call's thread");
  return {RUN_RUNNING, runtime};
}

namespace {
std::string bindings_text(const std::vector<rt::KeyBinding>& bindings) {
  std::string out;
  for (size_t i = 0; i < bindings.size(); ++i) {
    if (i > 0) out += ", ";
    out += rt::binding_text(bindings[i]);
  }
  return out;
}
}  // namespace

}  // namespace plinx
