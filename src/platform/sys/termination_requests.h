// Pending SIGINT and SIGTERM taken as requests to end the program. The window layer blocks both signals
// in every thread (platform/window/termination.h) and arms these functions; until then they take nothing.
#pragma once

namespace platform {

// Marks SIGINT and SIGTERM as blocked in every thread, so that a pending one waits to be taken here.
void ArmTerminationRequests();

// Takes a pending SIGINT or SIGTERM: true when one was waiting. Always false before ArmTerminationRequests.
bool TakeTerminationRequest();

// Waits up to `milliseconds` for a SIGINT or SIGTERM and takes it: true when one came. Before
// ArmTerminationRequests it only sleeps.
bool WaitForTerminationRequest(int milliseconds);

// What EndOnTerminationRequest throws: the work under way (reading a project, building a slide, a
// pre-run) is abandoned and the stack unwinds to the program's entry point, which ends with exit code 0.
// It is not a std::exception, so that no handler of read or decoding errors takes it for one of those.
struct TerminationRequested {};

// Takes a pending SIGINT or SIGTERM and throws TerminationRequested. Long work outside the main loop's
// wait for events (reading a project, building a slide, pre-running a particle system) calls it between
// its records, objects and steps, so that a signal ends the program within a fraction of a second
// wherever it arrives. Does nothing before ArmTerminationRequests.
void EndOnTerminationRequest();

}  // namespace platform
