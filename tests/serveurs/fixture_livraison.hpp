#pragma once
// A release host for the update tests: serves files, redirects and endless bodies over HTTPS on
// 127.0.0.1, with a certificate of the test authority. Counts what was asked of it.

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "serveurs/autorite_test.hpp"
#include "serveurs/serveur_local.hpp"

namespace velquin::tests {

class FixtureLivraison {
 public:
  // Listens before returning (port 0: any free port).
  explicit FixtureLivraison(const AutoriteTest& autorite, int port = 0);

  // What a path answers; may change while serving.
  void publier(const std::string& chemin, std::string contenu);
  void rediriger(const std::string& chemin, std::string cible, int statut = 302);
  // `taille` bytes of zeros, sent as they are made, never held whole.
  void servir_octets_nuls(const std::string& chemin, std::size_t taille);

  // Requests received for that path so far.
  int requetes(const std::string& chemin) const;

  std::string hote() const { return serveur_.hote(); }  // "https://127.0.0.1:PORT"
  std::string hote_port() const;                        // "127.0.0.1:PORT"
  void arreter() { serveur_.arreter(); }

 private:
  struct Reponse {
    int statut = 200;
    std::string corps;            // the body, or the redirect's target
    std::size_t octets_nuls = 0;  // given: a body of zeros instead
  };
  void repondre(const httplib::Request& requete, httplib::Response& reponse);

  ServeurLocal serveur_;
  mutable std::mutex mutex_;
  std::map<std::string, Reponse> reponses_;
  std::map<std::string, int> requetes_;
};

}  // namespace velquin::tests
