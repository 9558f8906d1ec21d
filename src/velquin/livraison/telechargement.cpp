#include "velquin/livraison/telechargement.hpp"

#include <chrono>

#include "velquin/livraison/erreur.hpp"
#include "velquin/support/http.hpp"
#include "velquin/support/json.hpp"
#include "velquin/support/politique_adresse.hpp"

namespace velquin::livraison {

namespace {

// A chain longer than this is a loop, or an attempt to wear the policy down.
constexpr int MAX_REDIRECTIONS = 10;
constexpr int DELAI_MANIFESTE = 30;

bool est_redirection(long statut) {
  return statut == 301 || statut == 302 || statut == 303 || statut == 307 || statut == 308;
}

support::ReponseHttp demander(const support::ClientHttp& client, const std::string& adresse,
                              std::size_t limite, int delai) {
  support::OptionsRequete options;
  options.entetes = {{"User-Agent", "velquin"}, {"Accept", "*/*"}};
  options.delai_connexion = std::chrono::seconds(delai);
  options.delai_inactivite = std::chrono::seconds(delai);
  options.taille_max = limite;
  try {
    return client.envoyer("GET", adresse, "", options);
  } catch (const support::ErreurHttp& erreur) {
    if (erreur.genre() == support::EchecHttp::trop_gros) throw LivraisonError(TROP_VOLUMINEUX);
    throw LivraisonError(TELECHARGEMENT_IMPOSSIBLE);
  }
}

}  // namespace

std::string telecharger(const std::string& adresse, std::size_t limite, int delai) {
  if (!support::adresse_autorisee(adresse)) throw LivraisonError(ADRESSE_REFUSEE);
  const support::ClientHttp client;
  std::string courante = adresse;
  for (int sauts = 0;; ++sauts) {
    support::ReponseHttp reponse = demander(client, courante, limite, delai);
    if (!est_redirection(reponse.statut)) {
      if (reponse.statut < 200 || reponse.statut >= 300) throw LivraisonError(TELECHARGEMENT_IMPOSSIBLE);
      return std::move(reponse.corps);
    }
    // Each hop is judged before it is requested, so a refused address is never contacted.
    if (reponse.redirection.empty() || !support::adresse_autorisee(reponse.redirection) ||
        sauts == MAX_REDIRECTIONS) {
      throw LivraisonError(REDIRECTION_REFUSEE);
    }
    courante = std::move(reponse.redirection);
  }
}

nlohmann::ordered_json telecharger_json(const std::string& adresse) {
  const std::string texte = telecharger(adresse, LIMITE_MANIFESTE, DELAI_MANIFESTE);
  auto valeur = support::lire_json(texte);
  // nlohmann rejects invalid UTF-8 inside strings, which covers the decoding step.
  if (!valeur || !valeur->is_object()) throw LivraisonError(MANIFESTE_ILLISIBLE);
  return std::move(*valeur);
}

}  // namespace velquin::livraison
