/*
 * Runs the file commands typed by the user: each calls a file operation that answers in JSON,
 * relative to the agent's workspace, then lays the result out as one message. The shared path is
 * appeler, which turns exceptions into an error field, then en_erreur, which prints that field and
 * ends the command. /find and /grep go through a common routine and differ only in the operation
 * and in how a match is drawn. /path is the one that changes state: it moves both the process
 * directory and the agent's workspace.
 */
#include "velquin/cli/commandes/espace.hpp"

#include <cstdio>
#include <filesystem>
#include <functional>

#include "velquin/cli/commandes/affichage.hpp"
#include "velquin/filesystem/operations/arbre.hpp"
#include "velquin/filesystem/operations/chercher.hpp"
#include "velquin/filesystem/operations/lister.hpp"
#include "velquin/filesystem/operations/resoudre.hpp"
#include "velquin/filesystem/operations/texte.hpp"
#include "velquin/filesystem/operations/trouver.hpp"
#include "velquin/support/assainir.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::commandes {

namespace fs = std::filesystem;
namespace ops = filesystem::operations;
using console::C;
using support::Json;

namespace {

// These limit only what is displayed; the match count in the header covers the whole list
// returned.
constexpr std::size_t FIND_MONTRES = 50;
constexpr std::size_t GREP_MONTRES = 30;
constexpr std::size_t GREP_TEXTE_MAX = 80;
constexpr long READ_LIGNES = 100;

// File names and contents are shown as they are, except that a terminal must not obey the escape
// sequences they may hold.
std::string montrable(std::string_view texte, bool erreur = false) {
  return support::assainir_si_terminal(texte, erreur);
}

std::string argument(const Args& args, std::size_t i, const char* defaut) {
  return i < args.size() ? args[i] : defaut;
}

// The operation's result; a system failure it throws becomes an error field like the foreseen ones,
// so that a command never breaks the session.
Json appeler(const std::function<Json()>& operation) {
  // Runs at once, so the callers' lambdas may capture their locals by reference.
  try {
    return operation();
  } catch (const std::exception& erreur) {
    return Json{{"error", erreur.what()}};
  }
}

// Prints the error field, if any, as an error.
bool en_erreur(const Json& resultat) {
  // The contains test must come first: reading a missing key of a const Json with [] is undefined
  // behaviour.
  if (!resultat.is_object() || !resultat.contains("error")) return false;
  out(montrable(support::texte_de(resultat["error"]), true), true);
  return true;
}

// A match may be a bare path string or an object with a "path" field.
std::string chemin_de(const Json& correspondance) {
  return montrable(correspondance.is_string() ? correspondance.get<std::string>()
                                              : support::texte_champ(correspondance, "path", "?"));
}

// The list of `matches`, or an empty one.
Json correspondances(const Json& resultat) {
  return resultat.contains("matches") && resultat["matches"].is_array() ? resultat["matches"] : Json::array();
}

// Says how many matches were held back: 73 found with 50 shown gives "… et 23 de plus", and
// nothing is added when all fit.
std::string reste(const console::Pinceau& p, std::size_t total, std::size_t montres) {
  return total > montres ? "\n" + p("  … et " + std::to_string(total - montres) + " de plus", C::DIM) : "";
}

std::string echapper(char octet, char guillemet) {
  switch (octet) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      break;
  }
  // Only the quote in use needs a backslash; the other kind cannot end the quoted text.
  if (octet == '\\' || octet == guillemet) return std::string("\\") + octet;
  // Without the cast, bytes of accented letters would be negative where char is signed, pass as
  // below 0x20 and come out as codes instead of letters.
  if (static_cast<unsigned char>(octet) < 0x20 || octet == 0x7f) {
    // Room for the backslash, the x, two digits and the final zero: byte 27 gives \x1b.
    char code[5];
    std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(octet));
    return code;
  }
  return std::string(1, octet);
}

// "[■] find 'motif' dans où", the count, and the empty line before the matches.
std::string entete_recherche(const console::Pinceau& p, std::string_view verbe, std::string_view motif,
                             const std::string& ou, const std::string& compte) {
  return p("[■] " + std::string(verbe) + " " + detail::citer_motif(motif) + " dans " + ou, C::ACCENT,
           C::BOLD) +
         "\n" + p("  " + compte, C::DIM) + "\n";
}

// The text of the context line of the match's own line, else the first one, else nothing.
std::string texte_grep(const Json& correspondance) {
  if (!correspondance.is_object() || !correspondance.contains("context")) return "";
  const Json& contexte = correspondance["context"];
  if (!contexte.is_array() || contexte.empty()) return "";
  // A match without "line" gives null here, so numbered context entries do not match it and the
  // first entry is used.
  const Json ligne = correspondance.value("line", Json());
  for (const auto& entree : contexte) {
    if (entree.is_object() && entree.contains("line") && entree["line"] == ligne)
      return support::texte_champ(entree, "text", "");
  }
  return support::texte_champ(contexte.front(), "text", "");
}

// /find and /grep: the usage, the call, a header and at most `montres` lines of matches.
struct Recherche {
  std::string_view verbe;
  std::string_view unite;
  std::size_t montres;
  std::function<Json(const std::string& ou, const std::string& motif, const fs::path& workspace)> operation;
  std::function<std::string(const console::Pinceau&, const Json& correspondance)> ligne;
};

// Control flow common to /find and /grep. The first word is the pattern and the second the place
// to search, the workspace itself when absent; an error from the operation ends the command before
// any header is built.
void rechercher(Session& session, const Args& args, const Recherche& recherche) {
  if (args.empty()) {
    out("Usage: /" + std::string(recherche.verbe) + " <motif> [where]", true);
    return;
  }
  const std::string ou = argument(args, 1, ".");
  const Json resultat = appeler([&] { return recherche.operation(ou, args[0], session.agent.workspace()); });
  if (en_erreur(resultat)) return;
  const Json matches = correspondances(resultat);
  const auto p = pinceau(session);
  // The pattern is escaped by citer_motif and the place by montrable, since both were typed by the
  // user and end up on the terminal.
  std::string texte = entete_recherche(p, recherche.verbe, args[0], montrable(ou),
                                       std::to_string(matches.size()) + " " + std::string(recherche.unite));
  for (std::size_t i = 0; i < matches.size() && i < recherche.montres; ++i)
    texte += "\n  " + recherche.ligne(p, matches[i]);
  out(texte + reste(p, matches.size(), recherche.montres));
}

}  // namespace

std::string detail::citer_motif(std::string_view motif) {
  // it's becomes "it's" with no escape needed; a pattern with both kinds of quote goes between
  // single quotes, with its single quotes escaped.
  const bool doubles =
      motif.find('\'') != std::string_view::npos && motif.find('"') == std::string_view::npos;
  const char guillemet = doubles ? '"' : '\'';
  std::string cite(1, guillemet);
  for (const char octet : motif) cite += echapper(octet, guillemet);
  return cite + guillemet;
}

void pwd(Session& session, const Args&) { out(montrable(session.agent.workspace().string())); }

// Without an argument it only shows the workspace. Otherwise the target is made absolute and
// checked as a directory before anything moves.
void path(Session& session, const Args& args) {
  if (args.empty()) {
    out("Workspace: " + montrable(session.agent.workspace().string()));
    return;
  }
  std::error_code erreur;
  const fs::path cible = fs::weakly_canonical(fs::absolute(ops::expanduser(args.front()), erreur), erreur);
  if (erreur || !fs::is_directory(cible, erreur)) {
    // On failure weakly_canonical returns an empty path, so the message falls back to what was
    // typed.
    out(montrable("Répertoire introuvable: " + (cible.empty() ? args.front() : cible.string()), true), true);
    return;
  }
  // The process moves first: if that fails, the command returns with the agent's workspace
  // untouched, and the two do not drift apart.
  fs::current_path(cible, erreur);
  if (erreur) {
    out(montrable("Répertoire introuvable: " + cible.string() + " (" + erreur.message() + ")", true), true);
    return;
  }
  session.agent.set_workspace(cible.string());
  out("Workspace → " + montrable(session.agent.workspace().string()));
}

void ls(Session& session, const Args& args) {
  const Json resultat =
      appeler([&] { return ops::list_entries(argument(args, 0, "."), false, 3, session.agent.workspace()); });
  if (en_erreur(resultat)) return;
  const auto p = pinceau(session);
  std::string texte =
      p("[■] " + montrable(support::texte_champ(resultat, "path", ".")), C::ACCENT, C::BOLD) + "\n";
  for (const auto& entree : resultat.value("entries", Json::array())) {
    const bool dossier = support::texte_champ(entree, "type", "") == "dir";
    const std::string nom = montrable(support::texte_champ(entree, "name", "?"));
    texte += "\n  " + std::string(dossier ? "/" : "·") + " " + (dossier ? p(nom, C::ACCENT) : p(nom, C::INK));
    // A missing size, or an entry that is not an object, becomes null and fails the integer test
    // below, so no size is printed.
    const Json taille = entree.is_object() ? entree.value("size_bytes", Json()) : Json();
    // Negative sizes are refused because the value is then read as unsigned and would turn into a
    // huge one.
    if (taille.is_number_integer() && taille.get<long long>() >= 0) {
      texte += p("  " + fmt_size(taille.get<std::uintmax_t>()), C::DIM);
    }
  }
  out(texte);
}

void tree(Session& session, const Args& args) {
  const Json resultat =
      appeler([&] { return ops::explore_tree(argument(args, 0, "."), 5, 250, session.agent.workspace()); });
  if (en_erreur(resultat)) return;
  std::string texte = montrable(support::texte_champ(resultat, "tree", ""));
  // Tells the reader that the tree stops short, which its text alone may not show.
  if (resultat.value("truncated", false)) texte += "\n… (tronqué)";
  out(texte);
}

void find(Session& session, const Args& args) {
  // The braces fill Recherche by position, so the values must follow the order of its fields.
  rechercher(session, args,
             {"find", "résultat(s)", FIND_MONTRES,
              [](const std::string& ou, const std::string& motif, const fs::path& ws) {
                return ops::find_paths(ou, motif, {}, ws);
              },
              [](const console::Pinceau& p, const Json& m) { return p("·", C::DIM) + " " + chemin_de(m); }});
}

// Shows one page of at most READ_LIGNES lines, from the first; the header gives the range and the
// total, as in "(L1-100/240)", so a partial view is visible as such.
void read(Session& session, const Args& args) {
  if (args.empty()) {
    out("Usage: /read <fichier>", true);
    return;
  }
  const Json resultat =
      appeler([&] { return ops::read_text(args[0], 1, READ_LIGNES, session.agent.workspace()); });
  if (en_erreur(resultat)) return;
  const auto p = pinceau(session);
  const std::string entete = "── " + montrable(support::texte_champ(resultat, "path", "?")) + " (L" +
                             support::texte_champ(resultat, "start_line", "?") + "-" +
                             support::texte_champ(resultat, "end_line", "?") + "/" +
                             support::texte_champ(resultat, "total_lines", "?") + ") ──";
  out(p(entete, C::ACCENT) + "\n" + montrable(support::texte_champ(resultat, "content", "")));
}

void grep(Session& session, const Args& args) {
  rechercher(
      session, args,
      {"grep", "occurrence(s)", GREP_MONTRES,
       [](const std::string& ou, const std::string& motif, const fs::path& ws) {
         return ops::grep_paths(ou, motif, {}, ws);
       },
       [](const console::Pinceau& p, const Json& m) {
         const std::string lieu =
             montrable(support::texte_champ(m, "path", "?")) + ":" + support::texte_champ(m, "line", "?");
         // Cleaned before it is cut, so the limit applies to the text as displayed.
         return p(lieu, C::ACCENT) + "  " + support::premiers(montrable(texte_grep(m)), GREP_TEXTE_MAX);
       }});
}

}  // namespace velquin::cli::commandes
