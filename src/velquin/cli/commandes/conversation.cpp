/*
 * Serves the commands that read, clear or save the conversation and plan held by the agent.
 * /history picks a summary, the last messages or a reset, which it shares with /reset. /export
 * turns the history into text first, then writes it by a route that depends on what the target
 * already is. Text bound for the screen goes through the sanitizer before display, while exports
 * keep message contents as they stand apart from invalid UTF-8 in JSON.
 */
#include "velquin/cli/commandes/conversation.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "velquin/cli/commandes/affichage.hpp"
#include "velquin/filesystem/operations/resoudre.hpp"
#include "velquin/filesystem/operations/texte_ecriture.hpp"
#include "velquin/support/assainir.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::commandes {

namespace fs = std::filesystem;
using console::C;
using support::Json;

namespace {

constexpr std::size_t DERNIER_USER_MAX = 80;
constexpr std::size_t CONTENU_MAX = 200;
constexpr std::size_t OUTIL_MAX = 100;
constexpr std::size_t MONTRES_DEFAUT = 10;

std::string role(const Json& message) { return support::texte_champ(message, "role", "?"); }
std::string contenu(const Json& message) { return support::texte_champ(message, "content", ""); }

void reinitialiser(Session& session) {
  session.agent.reset();
  out("Conversation réinitialisée.");
}

// Counts messages by role in one pass and keeps overwriting the last user text, so the final one
// wins. The map sorts the roles by name, which fixes their order on screen.
void resume(Session& session) {
  const auto& historique = session.agent.historique();
  std::map<std::string, std::size_t> par_role;
  std::string dernier;
  for (const auto& message : historique) {
    ++par_role[role(message)];
    if (role(message) == "user") dernier = support::premiers(contenu(message), DERNIER_USER_MAX);
  }
  const auto p = pinceau(session);
  std::string texte = p("[■] Historique", C::ACCENT, C::BOLD) +
                      "\n  messages : " + std::to_string(historique.size()) +
                      "\n  tours    : " + std::to_string(user_turns(session));
  for (const auto& [nom, nombre] : par_role) {
    // Pads role names to 8 bytes: "user" gets 4 spaces. The size test comes first because the
    // subtraction is unsigned and would wrap for a longer name.
    const std::string marge(nom.size() < 8 ? 8 - nom.size() : 0, ' ');
    texte += "\n  " + support::assainir(nom) + marge + " : " + std::to_string(nombre);
  }
  // With no user message, or an empty last one, this section is left out.
  if (!dernier.empty())
    texte += "\n\n" + p("  Dernier message:", C::DIM) + "\n  " + support::assainir(dernier);
  out(texte);
}

// System messages are left out before counting, so n applies to the messages that can be shown.
// The list holds pointers into the agent's history, which must not change until the text is built.
void derniers(Session& session, std::size_t n) {
  std::vector<const Json*> messages;
  for (const auto& message : session.agent.historique()) {
    if (role(message) != "system") messages.push_back(&message);
  }
  // With 25 messages and n = 10 it starts at index 15; with n = 40 the test avoids an unsigned
  // wrap and it starts at 0.
  const std::size_t debut = messages.size() > n ? messages.size() - n : 0;
  const auto p = pinceau(session);
  std::string texte =
      p("[■] Derniers " + std::to_string(messages.size() - debut) + " message(s)", C::ACCENT, C::BOLD) + "\n";
  for (std::size_t i = debut; i < messages.size(); ++i) {
    const Json& message = *messages[i];
    // Cut to CONTENU_MAX before cleaning; tool results are then cut again, to OUTIL_MAX, because
    // they tend to be the bulky part.
    const std::string corps = support::assainir(support::premiers(contenu(message), CONTENU_MAX));
    if (role(message) == "tool") {
      texte += "\n  " +
               p("[" + support::assainir(support::texte_champ(message, "tool_name", "outil")) + "]", C::DIM) +
               " " + support::premiers(corps, OUTIL_MAX) + "…";
    } else {
      texte += "\n  " + p(support::assainir(role(message)), C::ACCENT) + ": " + corps;
    }
  }
  out(texte);
}

// Stricter than std::stoull, which would take "-5" and wrap it to a huge number, or read "3x" as
// 3.
bool que_des_chiffres(const std::string& mot) {
  return !mot.empty() && mot.find_first_not_of("0123456789") == std::string::npos;
}

// The count is the second word, as in "/history show 25"; a missing or malformed one gives
// MONTRES_DEFAUT.
std::size_t compte(const Args& args) {
  if (args.size() < 2 || !que_des_chiffres(args[1])) return MONTRES_DEFAUT;
  try {
    return std::stoull(args[1]);
  } catch (const std::out_of_range&) {
    // Digits too many for the type mean more than any history holds, so all messages are shown.
    return SIZE_MAX;
  }
}

// Writes the whole text into a device or a pipe; the system's message on failure.
std::optional<std::string> ecrire_flux(const fs::path& cible, const std::string& texte) {
  const int fd = ::open(cible.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return cible.string() + ": " + std::strerror(errno);
  std::size_t ecrit = 0;
  // A pipe or device may take fewer bytes than asked, so each turn resumes after what was
  // accepted.
  while (ecrit < texte.size()) {
    const ssize_t n = ::write(fd, texte.data() + ecrit, texte.size() - ecrit);
    // Interrupted by a signal before any byte was written: try again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The message is taken before close(), which may overwrite errno. A write of 0 bytes sets no
      // errno, so it is reported as a full device instead of looping forever.
      const std::string erreur = std::strerror(n < 0 ? errno : ENOSPC);
      ::close(fd);
      return cible.string() + ": " + erreur;
    }
    ecrit += static_cast<std::size_t>(n);
  }
  // Some write errors only surface at close, so its result counts as part of the export.
  if (::close(fd) != 0) return cible.string() + ": " + std::strerror(errno);
  return std::nullopt;
}

// A file is replaced whole or not at all, so a failed export never leaves half a conversation over
// an earlier one; a device or a pipe is written to as it is.
std::optional<std::string> ecrire_export(const fs::path& cible, const std::string& texte) {
  std::error_code ignoree;
  const fs::file_status etat = fs::status(cible, ignoree);
  // A target that does not exist yet fails the first test and takes the atomic route, as regular
  // files do. Replacing a device or pipe by a new file would destroy it instead of feeding it.
  if (fs::exists(etat) && !fs::is_regular_file(etat) && !fs::is_directory(etat))
    return ecrire_flux(cible, texte);
  try {
    filesystem::operations::ecrire_atomique(cible, texte);
  } catch (const std::system_error& erreur) {
    return cible.string() + ": " + erreur.code().message();
  }
  return std::nullopt;
}

bool extension_json(const fs::path& cible) {
  return support::minuscules(cible.extension().string()) == ".json";
}

}  // namespace

std::string export_json(const std::vector<Json>& historique) {
  // The replace handler puts U+FFFD in place of invalid UTF-8; the default handler would throw and
  // abort the export.
  return Json(historique).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Tool results go in a code fence so that Markdown does not interpret them; other messages are
// written as they are, since they may hold Markdown of their own.
std::string export_markdown(const std::vector<Json>& historique) {
  std::string texte = "# Velquin — export conversation\n";
  for (const auto& message : historique) {
    if (role(message) == "tool") {
      texte += "\n## tool:" + support::texte_champ(message, "tool_name", "outil") + "\n\n```\n" +
               contenu(message) + "\n```\n";
    } else {
      texte += "\n## " + role(message) + "\n\n" + contenu(message) + "\n";
    }
  }
  return texte;
}

void reset(Session& session, const Args&) { reinitialiser(session); }

// An unknown word falls through to the summary rather than giving an error.
void history(Session& session, const Args& args) {
  const std::string sous = args.empty() ? "summary" : support::minuscules(args.front());
  if (sous == "clear")
    reinitialiser(session);
  else if (sous == "show")
    derniers(session, compte(args));
  else
    resume(session);
}

void plan_cmd(Session& session, const Args&) {
  const auto items = session.agent.plan().items();
  if (items.empty()) {
    out("Aucun plan de tâches.");
    return;
  }
  std::string texte = pinceau(session)("[■] Plan", C::ACCENT, C::BOLD) + "\n";
  for (const auto& todo : items) {
    texte +=
        "\n  [" + todo.status + "] " + support::assainir(todo.id) + ": " + support::assainir(todo.content);
  }
  out(texte);
}

void export_cmd(Session& session, const Args& args) {
  if (args.empty()) {
    out("Usage: /export <fichier.md|fichier.json>", true);
    return;
  }
  std::error_code ignoree;
  // An absolute argument replaces the workspace when joined: in /w, "notes.md" gives /w/notes.md
  // but "/tmp/a.json" stays as it is. The weak form is needed because the file may not exist yet.
  const fs::path cible = fs::weakly_canonical(
      session.agent.workspace() / filesystem::operations::expanduser(args.front()), ignoree);
  const auto& historique = session.agent.historique();
  const std::string texte = extension_json(cible) ? export_json(historique) : export_markdown(historique);
  if (const auto erreur = ecrire_export(cible, texte)) {
    out("Export impossible: " + *erreur, true);
    return;
  }
  out("Conversation exportée → " + cible.string());
}

}  // namespace velquin::cli::commandes
