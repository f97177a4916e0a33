// Pending SIGINT and SIGTERM taken as requests to end the program. The program blocks both signals first
// thing in main (HoldTerminationSignals), so that no thread ever takes their default action, and the window
// layer arms these functions (platform/window/termination.h); until then they take nothing.
//
// Once armed, a watcher thread takes every SIGINT and SIGTERM sent to the process. The first one is the
// request: everything below sees it from then on, and the program goes on to end the orderly way (the main
// loop ends as on a key press, a read or a build under way is abandoned). Where that end has not come
// kForcedEndDelay after the request -- the GL thread inside one long driver compile, a picture still decoding,
// a slow teardown on a busy machine -- the watcher ends the process at once without it, with the exit code
// the program set (0 unless it had failed to start). The player writes nothing that such an end would leave
// half done; the private folders it made are removed whole, by whichever end comes to them first, and once a
// request was taken what is left of them a quarter second after it by a process of their own (see
// RemoveOwnFolder).
#pragma once

#include <chrono>

namespace platform {

// How long the orderly end may take after the first SIGINT or SIGTERM before the process is ended without it.
// Ctrl+C or SIGTERM end the player within half a second wherever they come. The orderly end takes some tens of
// milliseconds on a quiet machine; on a busy one the kernel alone takes 0.1 to 0.3 s (at times more) to tear
// down a process of the player's size once it is ended, so this leaves it the larger part of the half second.
inline constexpr std::chrono::milliseconds kForcedEndDelay{150};

// Blocks SIGINT and SIGTERM in the calling thread, and so in every thread started from it afterwards. Call it
// first thing in main: a signal from then on waits, pending, to be taken.
void HoldTerminationSignals();

// Starts the watcher thread (once): SIGINT and SIGTERM must be held in every thread by then.
void ArmTerminationRequests();

// True once a SIGINT or SIGTERM has come (the request stays). Always false before ArmTerminationRequests.
bool TakeTerminationRequest();

// Waits up to `milliseconds` for a SIGINT or SIGTERM: true when one came (or had come). Before
// ArmTerminationRequests it only sleeps.
bool WaitForTerminationRequest(int milliseconds);

// The exit code of a process the watcher ends: 0 unless set (the program sets 1 once its start failed).
void SetForcedEndExitCode(int code);

// A folder of the program's own that the watcher removes, with what it holds, before it ends the process.
// At most a few are kept; an orderly end removes each with RemoveOwnFolder.
void RemoveAtForcedEnd(const char* folder);

// Removes a folder of the program's own with what it holds, going on past files already gone. For a folder
// kept with RemoveAtForcedEnd there is one removal, by whichever end comes to it first: this waits for a
// removal the watcher has begun, and neither end cuts the other's short. Once a request was taken, the
// program removes files itself only until a quarter second after the request and hands what is left to a
// process of its own ("rm -rf", not waited for), here and in the watcher, which hands over a removal begun
// here as well: the end then comes without waiting for a slow disk, and what was left goes a moment later.
void RemoveOwnFolder(const char* folder);

// What EndOnTerminationRequest throws: the work under way (reading a project, building a slide, a
// pre-run) is abandoned and the stack unwinds to the program's entry point, which ends with exit code 0.
// It is not a std::exception, so that no handler of read or decoding errors takes it for one of those.
struct TerminationRequested {};

// Throws TerminationRequested once a SIGINT or SIGTERM has come. Long work outside the main loop's wait
// for events (reading a project, building a slide, pre-running a particle system, waiting for a picture)
// calls it between its records, objects and steps, so that the orderly end comes soon wherever the signal
// arrives. Does nothing before ArmTerminationRequests.
void EndOnTerminationRequest();

}  // namespace platform
