#include "velquin/cli/palette/invite.hpp"

#include <string>

namespace velquin::cli::palette {

terminal::Fragments fragments_invite(std::string_view workspace) {
  return {{"prompt-star", "[■]"},
          {"", " "},
          {"prompt-brand", "Velquin"},
          {"", " "},
          {"prompt-arrow", "›"},
          {"", " "},
          {"prompt-path", std::string(workspace)},
          {"", " "},
          {"prompt-dollar", "$"},
          {"", " "}};
}

terminal::Fragments fragments_barre() {
  return {{"", "  "},
          {"bar-brand", "[■] Velquin"},
          {"", "  "},
          {"bar-dim", "  │  "},
          {"", "  "},
          {"bar-key", "@"},
          {"bar-dim", " fichier  ·  "},
          {"", "  "},
          {"bar-key", "/"},
          {"bar-dim", " commandes  ·  "},
          {"", "  "},
          {"bar-key", "Tab"},
          {"bar-dim", " shell · chemins  ·  "},
          {"", "  "},
          {"bar-key", "↑↓"},
          {"bar-dim", " naviguer  ·  "},
          {"", "  "},
          {"bar-key", "Entrée"},
          {"bar-dim", " valider  ·  un texte remplace la requête"}};
}

}  // namespace velquin::cli::palette
