#pragma once
// Test helper for the console: a stand-in for the full-screen application that records every call
// as one line of text and answers confirmations with a decision chosen by the test, and text questions
// with the answers it was given, in turn (nothing, as a user giving up, once they run out).

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velquin/cli/console/couleurs.hpp"
#include "velquin/cli/console/sortie_ecran.hpp"
#include "velquin/support/json.hpp"

namespace velquin::tests {

class EcranEnregistreur : public cli::console::SortieEcran {
 public:
  explicit EcranEnregistreur(reglages::Decision reponse = reglages::Decision::NON) : reponse_(reponse) {}

  void ecrire(const std::string& texte) override { noter("ecrire " + cli::console::sans_couleurs(texte)); }
  void ajouter_reponse(const std::string& reponse) override { noter("reponse " + reponse); }
  void outil_debut(const std::string& nom, const support::Json& arguments) override {
    noter("debut " + nom + " " + support::ecrire_json(arguments));
  }
  void outil_fin(const std::string& nom, const std::optional<support::Json>& resultat) override {
    noter("fin " + nom + " " + (resultat ? support::texte_de(*resultat) : "-"));
  }
  void statut(const std::optional<std::string>& texte) override { noter(texte ? "statut" : "statut effacé"); }
  void reafficher(const std::string& model, const std::string& workspace, bool cloud) override {
    noter("reafficher " + model + " " + workspace + (cloud ? " cloud" : " local"));
  }
  // A file question names its tool before the path.
  reglages::Decision demander_confirmation(const cli::console::Question& question) override {
    noter("confirmation " + (question.fichier ? question.outil + " " : "") + question.cible);
    return reponse_;
  }

  std::optional<std::string> demander_texte(std::string_view invite, bool masque) override {
    noter("texte " + std::string(invite) + (masque ? " masqué" : ""));
    const std::lock_guard garde(verrou_);
    if (textes_.empty()) return std::nullopt;
    auto texte = std::move(textes_.front());
    textes_.erase(textes_.begin());
    return texte;
  }
  void repondre_textes(std::vector<std::optional<std::string>> textes) {
    const std::lock_guard garde(verrou_);
    textes_ = std::move(textes);
  }

  const support::Annulation& interruption_processus() const override { return annulation_; }
  support::Annulation& annulation() { return annulation_; }

  std::vector<std::string> appels() {
    const std::lock_guard garde(verrou_);
    return appels_;
  }

 private:
  void noter(std::string appel) {
    const std::lock_guard garde(verrou_);
    if (appel != "statut" || appels_.empty() || appels_.back() != "statut")
      appels_.push_back(std::move(appel));
  }

  reglages::Decision reponse_;
  std::vector<std::optional<std::string>> textes_;
  support::Annulation annulation_;
  std::mutex verrou_;
  std::vector<std::string> appels_;
};

}  // namespace velquin::tests
