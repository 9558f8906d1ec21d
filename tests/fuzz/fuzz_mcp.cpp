// MCP messages from any bytes: what is accepted writes back as one line (the stdio framing relies on
// it) that reads back to the same message, and an error or a tool result turns into text without
// throwing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velquin/mcp/protocole/jsonrpc.hpp"
#include "velquin/mcp/resultat.hpp"
#include "velquin/support/texte_unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  using namespace velquin;
  namespace protocole = mcp::protocole;
  const std::string_view texte(reinterpret_cast<const char*>(donnees), taille);
  const auto message = protocole::lire_message(texte);
  if (!message) return 0;
  static_cast<void>(protocole::genre(*message));
  const std::string ligne = protocole::ecrire_message(*message);
  if (ligne.find('\n') != std::string::npos) std::abort();
  const auto relu = protocole::lire_message(ligne);
  if (!relu || protocole::ecrire_message(*relu) != ligne) std::abort();
  if (!message->is_object()) return 0;
  if (const auto erreur = message->find("error"); erreur != message->end())
    static_cast<void>(protocole::texte_erreur(*erreur));
  const auto resultat = message->find("result");
  const std::string pour_le_modele =
      mcp::resultat_en_texte(resultat != message->end() ? *resultat : *message);
  if (support::longueur_valide(pour_le_modele) != pour_le_modele.size()) std::abort();
  return 0;
}
