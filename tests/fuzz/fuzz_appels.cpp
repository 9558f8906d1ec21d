// A model reply read from any bytes: the calls recovered from its text name known tools and carry an
// object, the native calls too, and normalising a message twice changes nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "velquin/agent/appels.hpp"

namespace {

using velquin::agent::Appel;

void verifier(const std::vector<Appel>& appels, const std::vector<std::string>* connus) {
  for (const auto& appel : appels) {
    if (!appel.arguments.is_object()) std::abort();
    if (connus != nullptr && std::find(connus->begin(), connus->end(), appel.nom) == connus->end())
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  using namespace velquin;
  const std::string_view texte(reinterpret_cast<const char*>(donnees), taille);
  static const std::vector<std::string> connus = {"read", "write", "run", "grep"};
  verifier(agent::appels_dans_le_texte(texte, connus), &connus);
  const auto message = support::lire_json(texte);
  if (!message || !message->is_object()) return 0;
  const auto normal = agent::message_vers_dict(*message);
  if (agent::message_vers_dict(normal) != normal) std::abort();
  if (const auto it = message->find("tool_calls"); it != message->end()) {
    const auto appels = agent::appels_natifs(*it);
    verifier(appels, nullptr);
    // The calls written back read back as the same calls.
    const auto relus = agent::appels_natifs(agent::tool_calls_de(appels));
    if (agent::signature_appels(relus) != agent::signature_appels(appels)) std::abort();
  }
  return 0;
}
