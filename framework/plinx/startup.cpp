/*
 * Builds the running state of one copy of the mod from its settings and its own registration.
 * Settings are read before the log is opened, because they decide whether there is a log file;
 * problems found meanwhile are collected and logged near the end. The runtime is then filled, the
 * mod registers its actions, the user's key bindings are applied over them, and the copy joins the
 * mod bus last. An invalid link or a disabled setting ends the start with a stopped state and no
 * runtime.
 */
#include "framework/plinx/i18n.h"
#include "framework/plinx/mod_api.h"
#include "framework/plinx/mod_bus.h"
#include "framework/plinx/registry.h"
#include "framework/plinx/runtime.h"
#include "framework/rt/config.h"
#include "framework/rt/link.h"
#include "framework/rt/log.h"
#include "framework/rt/sys.h"
#include "framework/rt/utf8.h"

namespace plinx {
namespace {

constexpr size_t PLINX_TOML_LIMIT = 65536;

// The settings text ends at its NUL; without one all 4096 bytes count. Bad UTF-8 empties it.
std::string link_settings_text() {
  std::string text;
  for (size_t i = 0; i < rt::LINK_SETTINGS_SIZE; ++i) {
    char c = static_cast<char>(PLINX_LINK[rt::LINK_SETTINGS_OFFSET + i]);
    if (c == 0) break;
    text += c;
  }
  if (!rt::is_valid_utf8(text)) text.clear();
  return text;
}

// Picks a log file that copies loaded together don't share. A single mod writes plinx.log in the
// game folder; with several, package `demo` writes mods\demo.log. If that can't be opened, the
// copy with index 0 falls back to plinx.log and another one to plinx-demo.log.
void open_log(const rt::PlinxSettings& settings, std::string_view package) {
  if (!settings.log_file || !rt::files_available()) {
    // The empty path stands for running without a log file.
    rt::log_open(std::u16string());
    return;
  }
  std::u16string folder = rt::game_folder();
  if (rt::mod_count() <= 1) {
    rt::log_open(folder + u"plinx.log");
    return;
  }
  std::string name = rt::format("mods\\{}.log", package);
  rt::ensure_folder(folder + u"mods");
  if (rt::log_open(folder + rt::utf8_to_utf16(name))) return;
  if (rt::mod_index() != 0) {
    std::string fallback = rt::format("plinx-{}.log", package);
    rt::log_open(folder + rt::utf8_to_utf16(fallback));
  } else {
    rt::log_open(folder + u"plinx.log");
  }
}

void log_mod_line(const ModManifest& m) {
  std::string line = rt::format("mod: {} {}", m.package, m.version);
  if (!m.author.empty()) line += rt::format(" by {}", m.author);
  if (!m.extra.empty()) line += rt::format(" ({})", m.extra);
  if (!m.description.empty()) line += rt::format(": {}", m.description);
  rt::log_line(line);
}

}  // namespace

// Called with the entry lock held. The caller stores the returned state and runtime, and closes
// the outside queue when the state is stopped.
StartResult start_runtime(bool from_hook, uint32_t thread_id) {
  // Comes before the log is opened, so this refusal leaves no line there.
  if (!rt::link_valid()) return {RUN_STOPPED, nullptr};
  const ModDefinition& mod = mod_definition();
  std::string_view package = mod.manifest.package;

  // The settings text, then plinx.toml; [plinx] and [speech].
  std::vector<std::string> messages;
  std::string embedded = link_settings_text();
  rt::ParsedConfig from_link = rt::parse_config(embedded);
  rt::collect_errors(from_link, "embedded config", messages);
  auto toml = rt::read_file(rt::game_folder() + u"plinx.toml", PLINX_TOML_LIMIT);
  // A missing file is parsed as empty text and adds no entries, so the start goes on with the
  // embedded settings.
  rt::ParsedConfig from_toml = rt::parse_config(toml ? rt::sanitize_utf8(*toml) : std::string());
  rt::collect_errors(from_toml, "plinx.toml", messages);
  std::vector<rt::ConfigEntry> combined = std::move(from_link.entries);
  // The file's entries go after the embedded ones, and the mod's saved settings are appended
  // behind both further down.
  combined.insert(combined.end(), from_toml.entries.begin(), from_toml.entries.end());
  rt::PlinxSettings plinx;
  rt::SpeechSettings speech;
  rt::read_framework_settings(combined, plinx, speech, messages);

  // The log, its banner and what was read.
  open_log(plinx, package);
  // The index counts from 0, so the first of two copies logs "mod 1 of 2".
  rt::logf("Plinx {} running {} {} (mod {} of {}); game timestamp {:#010x}", FRAMEWORK_VERSION, package,
           mod.manifest.version, rt::mod_index() + 1, rt::mod_count(), rt::build_stamp());
  rt::logf("config: embedded {} bytes, {} {}", embedded.size(), "plinx.toml", toml ? "read" : "not found");

  // The menu language.
  size_t language = resolve_language(plinx.language ? std::optional<std::string_view>(*plinx.language) : std::nullopt);
  if (auto note = language_log_note(language))
    rt::logf("language: {} ({}), menus in {}", note->name, note->code, note->menu_name);

  // Tested after the log is open, so that the reason for not running can be read there.
  if (!plinx.enabled) {
    rt::log_line("plinx.enabled = false: not running any actions");
    return {RUN_STOPPED, nullptr};
  }

  // The mod's saved settings.
  std::vector<rt::ConfigEntry> saved;
  if (auto text = rt::read_mod_file(package, "settings.toml")) {
    rt::ParsedConfig parsed = rt::parse_config(rt::sanitize_utf8(*text));
    rt::collect_errors(parsed, "settings.toml", messages);
    saved = rt::saved_entries(parsed, messages);
  }
  if (!saved.empty())
    rt::logf("config: {} saved setting(s) read from mods\\{}\\{}", saved.size(), package, "settings.toml");
  // Copied rather than moved: the same entries are also kept apart as the saved settings below.
  combined.insert(combined.end(), saved.begin(), saved.end());

  // The runtime.
  auto* runtime = new Runtime();
  runtime->package = std::string(package);
  runtime->language = language;
  runtime->plinx = plinx;
  runtime->speech = speech;
  runtime->settings.effective = std::move(combined);
  runtime->settings.saved = std::move(saved);
  runtime->store = Store(runtime->package);
  runtime->model_wait_ms = plinx.model_wait_ms;
  runtime->profiler.report_ms = plinx.profile_ms;
  runtime->profiler.timing = plinx.profile_actions;
  // An early start passes 0, which lets the first thread that ticks become the home thread.
  runtime->home_thread = thread_id;
  // Moved in before the mod registers, since register_action() adds its duplicate-name messages to
  // this same list.
  runtime->startup_messages = std::move(messages);

  // The mod registers itself.
  {
    ModContext ctx(*runtime, rt::clock_ms());
    mod.register_mod(ctx);
  }
  runtime->events.sealed = true;
  log_mod_line(mod.manifest);

  // User bindings replace the registered ones when they parse.
  for (auto& action : runtime->actions) {
    // An action named `jump` is looked up as `keys.jump`. This has to follow registration, which
    // fills the list of actions and their default bindings.
    auto value = rt::lookup(runtime->settings.effective, "keys." + action.name);
    if (!value) continue;
    auto parsed = rt::parse_bindings(*value);
    // Bindings that don't parse leave the default in place and add a message, which the loop below
    // logs.
    if (parsed) action.bindings = std::move(*parsed);
    else
      runtime->startup_messages.push_back(
          rt::format("`keys.{}` = {}: {}; keeping the default", action.name, *value, parsed.error().detail()));
  }

  // The collected messages, the actions and their keys, the home thread.
  for (const auto& msg : runtime->startup_messages) rt::logf("config: {}", msg);
  runtime->startup_messages.clear();
  for (const auto& a : runtime->actions) {
    if (a.bindings.empty()) rt::logf("action `{}` (unbound)", a.name);
    else rt::logf("action `{}` on {}", a.name, rt::bindings_text(a.bindings));
  }
  if (from_hook) rt::logf("running actions on thread {} (the thread of the first cheat-input call)", thread_id);
  else rt::log_line("registered early, before the game's UI loads; actions run on the first cheat-input call's thread");

  // Joining comes after registration and the user's bindings, so the copy is fully set up when it
  // takes its place on the bus.
  join_bus(*runtime, mod.manifest.version, rt::clock_ms());
  return {RUN_RUNNING, runtime};
}

}  // namespace plinx
