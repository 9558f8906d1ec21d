#pragma once
// The detail block of a tool call, shown when its entry of the full-screen journal is unfolded: what
// was asked and what came back, in plain words, at most 48 lines. Pure functions; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velquin/support/json.hpp"

namespace velquin::cli::console {

// The text's lines (one empty line for an empty text); past `maximum`, those and
// "… (N ligne(s) de plus)".
std::vector<std::string> apercu(std::string_view texte, std::size_t maximum = 5);

// "Lire le fichier a.py", "À partir de la ligne 1, jusqu’à 100 lignes"…
std::vector<std::string> lignes_demande(const std::string& base, const support::Json& arguments);
// "En cours…" while there is no result; "Échec : …", "Réussi", "Fichier lu : …"… afterwards.
std::vector<std::string> lignes_resultat(const std::string& base,
                                         const std::optional<support::Json>& resultat);

// "    Demande", the request lines, "    Résultat", the result lines and the technical name, painted.
std::vector<std::string> lignes_detail_outil(const std::string& nom, const support::Json& arguments,
                                             const std::optional<support::Json>& resultat = std::nullopt);

}  // namespace velquin::cli::console
