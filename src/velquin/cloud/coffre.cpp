/*
 * Stores, reads and erases one token, through the system's tool when mode_coffre finds it and
 * through a private file otherwise. Each public operation asks for the mode afresh, then tries the
 * native helpers, which report failure as a plain false or empty result. Storing and reading then
 * fall back to the file, while erasing goes on to the file in every case.
 */
#include "velquin/cloud/coffre.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <vector>

#include "velquin/support/fichiers_prives.hpp"
#include "velquin/support/processus.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cloud::coffre {

namespace {

using namespace std::chrono_literals;

// A store that waits for an unlock prompt nobody will answer must not hold the program up.
constexpr auto DELAI_OUTIL = 8s;

// The service and account pairs are the key of the entry, so the three actions must pass the same
// ones. A lookup gives: secret-tool lookup service velquin account cloud-session.
std::vector<std::string> arguments(std::string_view action) {
  std::vector<std::string> argv = {"secret-tool", std::string(action)};
  if (action == "store") argv.emplace_back("--label=Velquin");
  for (std::string_view mot : {std::string_view("service"), SERVICE, std::string_view("account"), COMPTE})
    argv.emplace_back(mot);
  return argv;
}

// Run directly, each argument apart; a tool that cannot start or overstays counts as a failure.
std::optional<support::Capture> secret_tool(std::string_view action, std::optional<std::string> entree = {}) {
  support::Lancement lancement;
  lancement.argv = arguments(action);
  // Given in every case, so that the tool never reads the terminal.
  lancement.entree = entree ? std::move(entree) : std::string();
  try {
    auto capture = support::executer_capture(lancement, DELAI_OUTIL);
    // A lookup that exits with an error code ends here too, so a missing entry and a broken store
    // look the same to lire_natif.
    if (capture.delai_depasse || capture.code != 0) return std::nullopt;
    return capture;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool ecrire_natif(Mode mode, const std::string& jeton) {
  // The other modes have no native code here; false sends the caller to the file.
  if (mode != Mode::linux) return false;
  return secret_tool("store", jeton).has_value();
}

std::string lire_natif(Mode mode) {
  if (mode != Mode::linux) return {};
  const auto capture = secret_tool("lookup");
  if (!capture) return {};
  return support::rogner(support::reparer_utf8(capture->sortie.texte()));
}

void effacer_natif(Mode mode) {
  if (mode == Mode::linux) static_cast<void>(secret_tool("clear"));
}

}  // namespace

bool jeton_admissible(std::string_view jeton) {
  // Bytes from 0x80 up fail whether char is signed or not: negative values fail the first test,
  // large ones the second.
  return !jeton.empty() &&
         std::all_of(jeton.begin(), jeton.end(), [](char c) { return c > ' ' && c < '\x7f'; });
}

Mode mode_coffre() {
  // Case and surrounding spaces are ignored; a value other than "file" changes nothing.
  if (const char* force = std::getenv("VELQUIN_SECRET_STORE");
      force != nullptr && support::minuscules(support::rogner(force)) == "file") {
    return Mode::file;
  }
#if defined(__linux__)
  if (support::chercher_programme("secret-tool")) return Mode::linux;
#endif
  return Mode::file;
}

std::filesystem::path fichier_jeton() { return support::dossier_utilisateur() / "cloud-token"; }

void enregistrer_jeton(std::string_view brut) {
  const std::string jeton = support::rogner(brut);
  if (!jeton_admissible(jeton)) return;
  const Mode mode = mode_coffre();
  // Reached only with an admissible token, so the file below never receives an empty one.
  if (mode != Mode::file && ecrire_natif(mode, jeton)) {
    // A stale copy must not outlive the token the store now holds.
    support::supprimer_fichier_prive(fichier_jeton());
    return;
  }
  support::ecrire_fichier_prive(fichier_jeton(), jeton);
}

std::string lire_jeton() {
  const Mode mode = mode_coffre();
  if (mode != Mode::file) {
    // Empty covers both a failed tool and an absent entry, and the file is tried in either case.
    if (std::string jeton = lire_natif(mode); !jeton.empty()) return jeton;
  }
  const auto contenu = support::lire_fichier_prive(fichier_jeton());
  return contenu ? support::rogner(support::reparer_utf8(*contenu)) : std::string();
}

void effacer_jeton() noexcept {
  // An exception from the native side is swallowed here so that the file is still removed.
  try {
    const Mode mode = mode_coffre();
    if (mode != Mode::file) effacer_natif(mode);
  } catch (...) {
  }
  support::supprimer_fichier_prive(fichier_jeton());
}

}  // namespace velquin::cloud::coffre
