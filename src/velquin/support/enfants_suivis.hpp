#pragma once
// Children that must not outlive this process. A child leads a session of its own (processus.hpp),
// so neither the terminal's hang-up nor the end of this process reaches it, and a server that ignores
// its closed input would stay behind, adopted by init. A termination signal (SIGTERM, SIGHUP, SIGINT,
// SIGQUIT) skips every orderly stop, so its handler stops their process groups itself: SIGTERM, a
// short grace, then SIGKILL; the signal then takes its former course, so the terminal's own handler
// (terminal/mode_brut) still runs. A handler rather than PR_SET_PDEATHSIG: posix_spawn cannot set the
// latter, it fires when the spawning thread ends rather than the process, and it reaches the leader
// only, not what the leader started.
//
// Threads: every function may be called from any thread.

namespace velquin::support {

// Installs the handler for those of the four signals that are not ignored (a signal ignored at start,
// as nohup leaves SIGHUP, stays ignored). Once per process; later calls do nothing.
void arreter_enfants_sur_signal();

// Follows the child `pid`, leader of its own process group. At most ENFANTS_SUIVIS_MAX at once: past
// that a child is simply not followed.
inline constexpr int ENFANTS_SUIVIS_MAX = 256;
void suivre_enfant(int pid);

// Stops following `pid`; to be called before reaping it. False while the handler is stopping the
// children: the child must then stay unreaped, so that the group id the handler signals is never
// handed to a stranger meanwhile (the process is about to end anyway).
bool oublier_enfant(int pid);

}  // namespace velquin::support
