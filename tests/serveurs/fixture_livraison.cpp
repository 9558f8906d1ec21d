/*
 * Answers GET requests over HTTPS from a table that maps a path to a body, a redirect or a run of
 * zeros. The publishing methods replace a path's entry while repondre looks it up on the server's
 * side, so one mutex guards both the table and the request counts.
 */
#include "serveurs/fixture_livraison.hpp"

#include <algorithm>
#include <utility>

namespace velquin::tests {

FixtureLivraison::FixtureLivraison(const AutoriteTest& autorite, int port) : serveur_(autorite) {
  serveur_.serveur().Get(R"(/.*)", [this](const httplib::Request& requete, httplib::Response& reponse) {
    repondre(requete, reponse);
  });
  // Started last, so that the first request already finds its route.
  serveur_.demarrer(port);
}

void FixtureLivraison::publier(const std::string& chemin, std::string contenu) {
  std::lock_guard verrou(mutex_);
  reponses_[chemin] = Reponse{.statut = 200, .corps = std::move(contenu), .octets_nuls = 0};
}

void FixtureLivraison::rediriger(const std::string& chemin, std::string cible, int statut) {
  std::lock_guard verrou(mutex_);
  reponses_[chemin] = Reponse{.statut = statut, .corps = std::move(cible), .octets_nuls = 0};
}

void FixtureLivraison::servir_octets_nuls(const std::string& chemin, std::size_t taille) {
  std::lock_guard verrou(mutex_);
  // With a taille of 0, repondre takes its last branch and sends an empty body.
  reponses_[chemin] = Reponse{.statut = 200, .corps = {}, .octets_nuls = taille};
}

int FixtureLivraison::requetes(const std::string& chemin) const {
  std::lock_guard verrou(mutex_);
  const auto trouve = requetes_.find(chemin);
  return trouve == requetes_.end() ? 0 : trouve->second;
}

std::string FixtureLivraison::hote_port() const { return "127.0.0.1:" + std::to_string(serveur_.port()); }

void FixtureLivraison::repondre(const httplib::Request& requete, httplib::Response& reponse) {
  Reponse trouvee;
  {
    std::lock_guard verrou(mutex_);
    // Counted before the lookup, so a path that gets 404 counts too.
    ++requetes_[requete.path];
    const auto trouve = reponses_.find(requete.path);
    if (trouve == reponses_.end()) {
      reponse.status = 404;
      return;
    }
    // Copied so that the answer is built without the lock, even if the entry is replaced
    // meanwhile.
    trouvee = trouve->second;
  }
  if (trouvee.statut >= 300 && trouvee.statut < 400) {
    reponse.set_redirect(trouvee.corps, trouvee.statut);
  } else if (trouvee.octets_nuls > 0) {
    const std::size_t total = trouvee.octets_nuls;
    reponse.set_content_provider(total, "application/octet-stream",
                                 [](std::size_t depuis, std::size_t longueur, httplib::DataSink& puits) {
                                   static const std::string zeros(1 << 16, '\0');
                                   (void)depuis;
                                   // Called again until total is reached, at most 64 KiB at a
                                   // time: 100000 bytes go as 65536, then 34464.
                                   return puits.write(zeros.data(), std::min(longueur, zeros.size()));
                                 });
  } else {
    reponse.status = trouvee.statut;
    reponse.set_content(trouvee.corps, "application/octet-stream");
  }
}

}  // namespace velquin::tests
