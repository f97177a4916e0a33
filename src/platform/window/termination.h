// SIGINT, SIGTERM, SIGHUP and the other request signals (kRequestSignals) as requests to end the program, taken
// where the program is ready for them rather than at whatever instruction they arrive: no system call of any
// thread is interrupted (an X connection would take that as a fatal error), the main loop ends as on a key press,
// and an open message box closes; where that orderly end does not come in time, the process ends without it
// (platform/sys/termination_requests.h, which also holds the functions the loader and the particle systems check
// for them with).
#pragma once

#include "platform/sys/termination_requests.h"

namespace platform {

// Holds the request signals (HoldTerminationSignals: main does that first thing, and this repeats it), restores
// the default actions of SIGINT and SIGTERM in case the program was started with them ignored, so that a pending
// one is always there to take (the others stay ignored where they were: SIGHUP under nohup), tells SDL to install
// no handlers of its own, arms the functions of termination_requests.h, and makes a key or the window's close
// button that waits among the events a request too where long work asks for one (SetUserEndCheck with
// EndAskedAmongEvents), on the calling thread, which takes the window's events. Call it before any library starts
// a thread.
void TakeOverTerminationSignals();

}  // namespace platform
