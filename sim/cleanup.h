// Temporary files and folders of this process (the copies of the library, the game's
// sandboxed folder) that must not outlive it, however it ends.
#pragma once
#include <string>

namespace gamesim {

// A temporary file or folder (a UTF-8 path), removed with its contents if the process ends abnormally;
// its owner removes it on a normal end and forgets it.
void track_temporary(const std::string& path);
void forget_temporary(const std::string& path);

// Installs the handlers that remove what is tracked when the process is interrupted
// (Ctrl-C, SIGTERM, SIGHUP) or crashes, before it ends as it would have. `also` runs in
// the handler too (it must be async-signal-safe), e.g. to give the terminal back.
void remove_temporaries_at_abnormal_end(void (*also)() = nullptr);

}  // namespace gamesim
