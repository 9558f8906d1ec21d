/*
 * Gives the slash commands their shared output helpers: message printing, size formatting, turn
 * counting and colour choice.
 */
#include "velquin/cli/commandes/affichage.hpp"

#include <algorithm>

#include "velquin/cli/console/sortie_ecran.hpp"

namespace velquin::cli::commandes {

void out(std::string_view texte, bool err) {
  console::afficher(texte, err);
  if (!err) console::afficher();
}

// Mo is the largest unit, so 1 GiB reads "1024Mo"; 1535 bytes read "1Ko".
std::string fmt_size(std::uintmax_t octets) {
  constexpr std::uintmax_t KIO = 1024;
  if (octets < KIO) return std::to_string(octets) + "o";
  if (octets < KIO * KIO) return std::to_string(octets / KIO) + "Ko";
  return std::to_string(octets / (KIO * KIO)) + "Mo";
}

std::size_t user_turns(const Session& session) {
  const auto& historique = session.agent.historique();
  // A message without a role yields null, which differs from "user" and is not counted.
  return static_cast<std::size_t>(std::count_if(
      historique.begin(), historique.end(),
      [](const support::Json& m) { return m.is_object() && m.value("role", support::Json()) == "user"; }));
}

console::Pinceau pinceau(const Session& session) {
  return console::Pinceau(!session.plain && console::colors_enabled());
}

}  // namespace velquin::cli::commandes
