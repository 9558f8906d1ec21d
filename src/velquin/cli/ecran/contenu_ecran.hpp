#pragma once
// What the journal of the full-screen application holds beyond its lines: the welcome block at its
// top, the code blocks of the answers (a click copies one) and the tool entries, whose detail a click
// unfolds under them and folds again. Inserting or deleting detail lines moves the lines under them,
// so every recorded index after that point moves with them.
//
// A value; one thread at a time (the interface thread while the application runs).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velquin/cli/console/rendu.hpp"
#include "velquin/cli/ecran/journal.hpp"
#include "velquin/support/json.hpp"

namespace velquin::cli::ecran {

// One tool call shown in the journal.
struct ActionOutil {
  std::string nom;
  support::Json args = support::Json::object();
  std::optional<support::Json> resultat;
  std::size_t ligne_debut = 0;
  std::size_t ligne_fin = 0;  // ligne_debut until the end arrives
  std::optional<std::size_t> detail_debut;
  std::size_t detail_n = 0;
  bool expandu = false;
  bool termine = false;
};

class ContenuEcran {
 public:
  Journal& journal() { return journal_; }
  const Journal& journal() const { return journal_; }
  const std::vector<ActionOutil>& actions() const { return actions_; }
  const std::vector<console::BlocCode>& blocs() const { return blocs_; }

  // Lines, blocks, entries and the welcome block gone; the view follows the end.
  void vider();
  // The welcome lines in place of the previous welcome block, or appended when there is none.
  void accueil(std::vector<std::string> lignes);
  // A rendered answer (its blocks counted in its own lines) appended.
  void placer_reponse(std::vector<std::string> lignes, const std::vector<console::BlocCode>& blocs);
  void ecrire(std::string_view texte) { journal_.ajouter_texte(texte); }
  void outil_debut(const std::string& nom, const support::Json& arguments);
  void outil_fin(const std::string& nom, const std::optional<support::Json>& resultat);

  // A click on a display line: the tool entry there folded or unfolded; nothing when there is none,
  // else whether it is now unfolded.
  std::optional<bool> basculer(int ligne_affichee);
  // The source of the code block shown on a display line; empty when there is none.
  std::string code_du_fragment(int ligne_affichee) const;

 private:
  void decaler(std::size_t indice, long delta, const ActionOutil* sauf);
  void rafraichir(ActionOutil& action);
  void deplier(ActionOutil& action);
  void replier(ActionOutil& action);

  Journal journal_;
  std::vector<console::BlocCode> blocs_;  // first and last raw line, inclusive
  std::vector<ActionOutil> actions_;
  std::size_t accueil_n_ = 0;
};

}  // namespace velquin::cli::ecran
