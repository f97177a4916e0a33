#include "app/program.h"
#include "platform/sys/termination_requests.h"

int main(int argc, char** argv) {
  // Before anything else: a request signal (SIGINT, SIGTERM, SIGHUP...) from here on waits to be taken, and
  // ends the player with code 0. One that comes earlier, while the dynamic loader maps the player's libraries
  // (about 160, most of them FFmpeg's: tens of milliseconds on a quiet machine, up to a second on a loaded one),
  // takes its default action before any code of the player runs: the shell sees 130 (SIGINT), 143 (SIGTERM),
  // 129 (SIGHUP)...
  platform::HoldTerminationSignals();
  return RunProgram(argc, argv);
}
