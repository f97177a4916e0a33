#include "app/program.h"
#include "platform/sys/termination_requests.h"

int main(int argc, char** argv) {
  // Before anything else: a SIGINT or SIGTERM from here on waits to be taken, and ends the player with
  // code 0 however early it comes.
  platform::HoldTerminationSignals();
  return RunProgram(argc, argv);
}
