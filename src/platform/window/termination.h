// SIGINT and SIGTERM as requests to end the program, taken where the program is ready for them rather than
// at whatever instruction they arrive: no system call of any thread is interrupted (an X connection would
// take that as a fatal error), the main loop ends as on a key press, and an open message box closes.
// Taking them (TakeTerminationRequest, WaitForTerminationRequest, EndOnTerminationRequest) is in
// platform/sys/termination_requests.h, so that the loader and the particle systems can check for them.
#pragma once

#include "platform/sys/termination_requests.h"

namespace platform {

// Blocks SIGINT and SIGTERM in the calling thread, and so in every thread started from it afterwards: call
// it first thing in main, before any library starts a thread. Their default actions are restored in case
// the program was started with them ignored, so that a pending one is always there to take. SDL installs no
// handlers of its own. Arms the functions of termination_requests.h.
void TakeOverTerminationSignals();

}  // namespace platform
