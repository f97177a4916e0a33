// Pending signals that ask the program to end (kRequestSignals: SIGINT, SIGTERM, SIGHUP and the others whose
// default action ends a program that gives them no meaning) taken as requests to end it. The program blocks them
// first thing in main (HoldTerminationSignals), so that no thread ever takes their default action, and the window
// layer arms these functions (platform/window/termination.h); until then they take nothing.
//
// Once armed, a watcher thread takes every such signal sent to the process, but for one the program was started
// with ignored other than SIGINT and SIGTERM (SIGHUP under nohup): that one stays ignored. The first one taken is
// the request: everything below sees it from then on, and the program goes on to end the orderly way (the main
// loop ends as on a key press, a read or a build under way is abandoned). Where that end has not come
// kForcedEndDelay after the request -- the GL thread inside one long driver compile, a picture still decoding,
// a slow teardown on a busy machine -- the watcher ends the process at once without it, with the exit code
// the program set (0 unless it had failed to start). The player writes nothing that such an end would leave
// half done; the private folders it made are removed whole, by whichever end comes to them first, and once a
// request was taken what is left of them a quarter second after it by a process of their own (see
// RemoveOwnFolder).
#pragma once

#include <signal.h>

#include <chrono>

namespace platform {

// The signals taken as requests to end, each ending the program as SIGTERM does (the orderly end, exit code 0).
// SIGINT is Ctrl+C and SIGTERM the usual request; SIGHUP comes when the terminal or the ssh connection the player
// was started from closes; SIGALRM, SIGUSR1 and SIGUSR2 the player neither sets nor gives a meaning, so one that
// comes was sent from outside, and its default action would end the player without its end, leaving its private
// folders behind. SIGPIPE is ignored instead (HoldTerminationSignals): the kernel sends it to a thread that
// writes to a pipe or socket nobody reads any more (stderr piped into a pager that was closed), and a show does
// not end because a line of its diagnostics found no reader; the write fails, and the player goes on. Signals
// whose default is a core dump (SIGQUIT, SIGSEGV, SIGABRT...) keep it, taken at the moment they come: the folders
// such an end leaves, as a SIGKILL's do, are removed by the next run (platform/sys/private_folders.h).
inline constexpr int kRequestSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2};

// kRequestSignals as a set.
sigset_t RequestSignalSet();

// How long the orderly end may take after the first request before the process is ended without it.
// With a core to spare, Ctrl+C or SIGTERM end the player within half a second wherever they come. The orderly end
// takes some tens of milliseconds on a quiet machine; on a busy one the kernel alone takes 0.1 to 0.3 s (at times
// more) to tear down a process of the player's size once it is ended, so this leaves it the larger part of the
// half second. On one core shared with busy programs the teardown has taken the end to 0.72 s.
inline constexpr std::chrono::milliseconds kForcedEndDelay{150};

// Ignores SIGPIPE, then blocks kRequestSignals in the calling thread, and so in every thread started from it
// afterwards: once they show as blocked, SIGPIPE is ignored. Call it first thing in main: a request signal from
// then on waits, pending, to be taken.
void HoldTerminationSignals();

// Starts the watcher thread (once): kRequestSignals must be held in every thread by then. A request signal other
// than SIGINT and SIGTERM that is ignored at this moment (the program was started so) is let through, ignored.
void ArmTerminationRequests();

// True once a request signal has come (the request stays). Always false before ArmTerminationRequests.
bool TakeTerminationRequest();

// Waits up to `milliseconds` for a request signal: true when one came (or had come). Before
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

// Throws TerminationRequested once a request signal has come. Long work outside the main loop's wait
// for events (reading a project, building a slide, pre-running a particle system, waiting for a picture)
// calls it between its records, objects and steps, so that the orderly end comes soon wherever the signal
// arrives. On the thread that installed a user end check (SetUserEndCheck) it also asks that check, at most
// every kUserEndCheckInterval, and takes a yes as a request signal. Does nothing before ArmTerminationRequests.
void EndOnTerminationRequest();

// How often, at most, EndOnTerminationRequest asks the user end check while the work goes on.
inline constexpr std::chrono::milliseconds kUserEndCheckInterval{50};

// Installs `check` for the calling thread, the one that takes the window's events (null: none): whether the user
// asked the program to end among the events that wait (a key, the window's close button). A key or a close that
// comes while a project is read, or a slide built, then ends the program as a request signal does, there and
// then, rather than once the work is done and the main loop comes to the event.
void SetUserEndCheck(bool (*check)());

}  // namespace platform
