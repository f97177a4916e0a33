#include "platform/window/termination.h"

#include <SDL.h>
#include <signal.h>

#include "platform/window/window.h"

namespace platform {

void TakeOverTerminationSignals() {
  HoldTerminationSignals();
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  ArmTerminationRequests();
  // A key or the window's close button during a long read ends the program as a request signal does.
  SetUserEndCheck(&EndAskedAmongEvents);
}

}  // namespace platform
