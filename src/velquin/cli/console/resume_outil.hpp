#pragma once
// How a tool call reads for someone who is not a developer: a French title for the kind of action,
// a short summary of what is asked, and whether the result is a failure and why. Pure functions of
// their arguments; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "velquin/support/json.hpp"

namespace velquin::cli::console {

using support::Json;

// A tool name as reported, sub-agent prefix ("implement:edit") included.
struct NomOutil {
  std::string base;   // the tool's own name: "edit"
  std::string titre;  // "Mise en œuvre · Modification"
};
NomOutil analyser_nom(std::string_view nom);

// Blank runs made one space, trimmed, and cut to `maximum` characters with "…" when longer.
std::string raccourcir(std::string_view texte, std::size_t maximum = 64);

// A command as a trace shows it: its first line in the visible form (visible.hpp), blanks made one
// space and cut to `maximum` characters with "…" (never inside an escape), then "(+N lignes)" for the
// lines left out.
std::string resume_commande(std::string_view commande, std::size_t maximum = 64);

// The first of `path`, `where`, `written`, `edited` that is given.
std::string chemin_arguments(const Json& arguments);

// The integer a text holds, blanks around it allowed ("exit_code: 2" gives 2 after the colon).
std::optional<long long> lire_entier(std::string_view texte);

// A list of plan items given as a list or as a text that holds a JSON list.
std::optional<Json> liste_todos(const Json& valeur);

// "fichier docs/notes.md", "«motif»", "3 étape(s)"…; empty when there is nothing to say.
std::string resume_demande(const std::string& base, const Json& arguments);

// Nothing when the result is not a failure; else the reason, at most 72 characters (possibly empty).
// Only a text holding a JSON object with an `error` key is a failure.
std::optional<std::string> raison_echec(const std::optional<Json>& resultat);

// An error value as one text: an object's "code: message", a text trimmed (or, when it holds JSON,
// what that JSON says), nothing for true, false, null or "".
std::string aplatir_erreur(const Json& valeur);

}  // namespace velquin::cli::console
