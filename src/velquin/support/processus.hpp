#pragma once
// Child processes with captured output. The child leads a session of its own, so the terminal's
// interrupt key never reaches it and its whole process group can be killed at once; its standard
// output and error arrive on two pipes read together, so neither can fill up and stall it.
//
// Whatever the kind of launch, a child receives no descriptor of ours beyond its three standard
// streams, and none of velquin's secrets in its environment: a command the model runs, a protocol
// server or a tool must not be able to reach the user's terminal through a stray descriptor, a
// socket velquin holds, or a token it was given.

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velquin/support/annulation.hpp"
#include "velquin/support/octets.hpp"

namespace velquin::support {

// The folder that holds the running executable; none when /proc cannot tell.
std::optional<std::filesystem::path> dossier_programme();

// The environment variables that hold velquin's own credentials. Taken out of the environment of every
// program velquin starts, whether the launch gives that environment or passes this process's on;
// nothing velquin starts needs them (secret-tool reads the token on its standard input).
inline constexpr std::array<std::string_view, 2> VARIABLES_SECRETES = {"VELQUIN_CLOUD_TOKEN",
                                                                       "OLLAMA_API_KEY"};

struct Lancement {
  // argv[0] is looked up on the search path unless it holds a "/".
  std::vector<std::string> argv;
  // Working folder of the child; none keeps this process's.
  std::optional<std::filesystem::path> dossier;
  // The child's whole environment as "NAME=value" entries; none passes this process's on.
  std::optional<std::vector<std::string>> environnement;
  // Written to the child's standard input, which is then closed. None gives executer_capture's child
  // /dev/null: through an inherited input it could read the user's keys or write to the terminal.
  std::optional<std::string> entree;
  // SIGINT to the child's group after this time, as a terminal's interrupt key would send it.
  std::optional<std::chrono::milliseconds> sigint_apres;
};

struct Capture {
  Octets sortie;
  Octets erreurs;
  // The exit status, or minus the signal that ended the child. Meaningless when the delay expired or
  // the wait was interrupted.
  int code = 0;
  bool delai_depasse = false;
  // The cancellation was requested before the child ended: its whole group got SIGKILL, or it was
  // never started when the request came first.
  bool interrompu = false;
  // True when a stream went past what is kept and lost part of its middle (see CAPTURE_MAX).
  bool milieu_perdu = false;
};

// The most kept of each stream: its first and last halves. A command that prints without end until
// its delay expires would otherwise exhaust memory long before.
inline constexpr std::size_t CAPTURE_MAX = 64u << 20;

// Starts the child, then waits until it has ended and closed both streams (a background process it
// left holding them counts), at most `delai` (milliseconds::max() waits as long as it takes). When
// the delay expires the child's whole group gets SIGKILL and `delai_depasse` is set, with what the
// streams had produced. `annulation`, when given, ends the wait the same way as soon as it is
// requested (from any thread), setting `interrompu`; a background process that no longer holds the
// streams is not waited for, and is left alone. Throws std::system_error when the child cannot be
// started (program missing, working folder missing, a NUL inside an argument...).
Capture executer_capture(const Lancement& lancement, std::chrono::milliseconds delai,
                         const Annulation* annulation = nullptr);

// Starts the child on this process's own standard streams and in its process group, as a shell
// runs a command in the foreground: it reads and writes the terminal directly and the terminal's
// interrupt key reaches it. Waits for it without limit and returns its exit status, or minus the
// signal that ended it. `entree` and `sigint_apres` are not used. Throws std::system_error when the
// child cannot be started.
int executer_au_premier_plan(const Lancement& lancement);

// A child started to converse with over its standard streams (a protocol server). Its three ends
// and its process descriptor are this process's to close; they are close-on-exec, so children
// started meanwhile by other threads do not keep them open. The child leads a session and process
// group of its own.
struct EnfantConverse {
  int pid = -1;
  int entree = -1;
  int sortie = -1;
  int erreurs = -1;
  // Readable once the child has ended, whoever still holds its streams; -1 where the kernel cannot
  // tell (before Linux 5.3).
  int processus = -1;
};

// Throws std::system_error when the child cannot be started. `entree` and `sigint_apres` of the
// launch are not used.
EnfantConverse lancer_converse(const Lancement& lancement);

// Sends `signal` to the child's whole process group (to the child alone when the group is gone).
void signaler_groupe(int pid, int signal);

// The child's status once it has ended (or minus the signal that ended it), without reaping it, so
// that its process group id stays its own; none while it runs. Never blocks.
std::optional<int> etat_sans_recolte(int pid);

// Waits for the child to end and reaps it.
int recolter_enfant(int pid);

// write(2) that never raises SIGPIPE in this process: a reader gone gives -1 with EPIPE.
long ecrire_sans_sigpipe(int fd, std::string_view octets);

// The full path of a program on the search path (PATH, or the system's default path when unset),
// as a shell would find it; none when it is missing or not executable.
std::optional<std::filesystem::path> chercher_programme(std::string_view nom);

}  // namespace velquin::support
