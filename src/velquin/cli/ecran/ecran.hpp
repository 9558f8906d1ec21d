#pragma once
// The full-screen application: the banner fixed at the top, the journal that scrolls, the input with
// its completion, and the help bar, on the alternate screen with the mouse reported. The thread that
// calls lancer becomes the interface thread: it alone reads the keys, changes the journal and draws.
// Each submitted line runs on the work thread (FilTour), and a question it asks waits in a
// QuestionEnAttente; everything the rest of the program writes meanwhile (any thread) goes through
// the entry points, which queue it for the interface thread. The terminal is given back as it was on
// every way out, a fatal signal included.
//
// Threads: the entry points of console::SortieEcran, noter_agent, interrompre, quitter, demander_confirmation
// and demander_texte may be called from any thread; lancer, soumettre, ctrl_c, basculer_action, touche,
// composer and the journal's accessors belong to the interface thread (or to anyone before lancer, or after
// it).

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velquin/cli/commandes/session.hpp"
#include "velquin/cli/console/sortie_ecran.hpp"
#include "velquin/cli/ecran/contenu_ecran.hpp"
#include "velquin/cli/ecran/disposition_ecran.hpp"
#include "velquin/cli/ecran/fil_tour.hpp"
#include "velquin/cli/ecran/question_en_attente.hpp"
#include "velquin/cli/palette/completion.hpp"
#include "velquin/cli/terminal/editeur_ligne.hpp"
#include "velquin/cli/terminal/saisie_masquee.hpp"
#include "velquin/cli/terminal/touches.hpp"

namespace velquin::cli::ecran {

inline constexpr std::chrono::milliseconds PERIODE_DESSIN{80};
inline constexpr std::chrono::milliseconds FENETRE_CTRL_C{1200};

// Standard input and output are terminals and colours are on.
bool disponible();

// The text without the mouse reports that leaked into it as text (their ESC kept or lost) and the
// cursor and function keys' sequences.
std::string sans_rapports_souris(std::string_view texte);

class Ecran final : public console::SortieEcran {
 public:
  explicit Ecran(int entree = STDIN_FILENO, int sortie = STDOUT_FILENO);
  ~Ecran() override;
  Ecran(const Ecran&) = delete;
  Ecran& operator=(const Ecran&) = delete;

  // Opens the screen on `ecran` (which registers itself as the console's output for the time) and
  // returns when it ends, the terminal given back and the work thread finished.
  static void lancer(const std::shared_ptr<Ecran>& ecran, commandes::Session& session,
                     const std::string& model, GestionnaireLigne tour);

  void ecrire(const std::string& texte) override;
  void ajouter_reponse(const std::string& reponse) override;
  void outil_debut(const std::string& nom, const support::Json& arguments) override;
  void outil_fin(const std::string& nom, const std::optional<support::Json>& resultat) override;
  void statut(const std::optional<std::string>& texte) override;
  void reafficher(const std::string& model, const std::string& workspace, bool cloud) override;
  reglages::Decision demander_confirmation(const console::Question& question) override;
  // The question's invite replaces the prompt, and completion is off while it is open; a masked entry
  // never reaches the line editor nor its history.
  std::optional<std::string> demander_texte(std::string_view invite, bool masque) override;
  const support::Annulation& interruption_processus() const override { return fil_.annulation(); }

  void noter_agent(bool en_cours) { fil_.noter_agent(en_cours); }
  bool actif() const { return running_.load(); }
  bool occupe() const { return fil_.occupe(); }

  // Interaction (the interface thread).
  void soumettre(const std::string& texte);
  void interrompre();
  void quitter();
  void ctrl_c();
  bool basculer_action(int ligne_affichee);
  void touche(const terminal::Evenement& evenement);
  // The image at this size, after the queued changes are applied; what the mouse acts on is taken
  // from it.
  ecran::Image composer(int colonnes, int lignes);
  const ecran::ContenuEcran& contenu() const { return contenu_; }
  const std::optional<std::string>& statut_texte() const { return statut_texte_; }
  // Bytes for the terminal besides the drawing (the clipboard sequence), taken once.
  std::string sortie_en_attente() { return std::exchange(sortie_en_attente_, {}); }

 private:
  void boucle();
  void changer(std::function<void(Ecran&)> changement);
  void appliquer_messages();
  void reinitialiser(commandes::Session& session, const std::string& model, GestionnaireLigne tour);
  void accueil(const std::string& model, const std::string& workspace);
  // The input's settings for the coming drawing: the workspace's prompt with completion, or the
  // invite of a line asked for, without.
  void preparer_saisie(int colonnes);
  void valider_saisie();
  void nettoyer_saisie();
  void souris(const terminal::Souris& souris);
  void souris_journal(const terminal::Souris& souris);
  void terminer_selection();
  void copier(const std::string& texte);
  // The work thread's: the current line has ended, and the line typed meanwhile, if any, follows it.
  void fin_du_tour(std::optional<std::string> suivante);
  // The text typed, or nothing when the question was abandoned or the screen is closing or
  // interrupted.
  std::optional<std::string> attendre_reponse();
  // The interface thread's answer (nothing: given up); the input is left empty.
  void repondre(std::optional<std::string> texte);
  // A masked question takes the keys itself, Escape and the scrolling keys apart: the secret goes to
  // masque_ and the editor only shows a bullet per character. False when no such question is open.
  bool touche_masquee(const terminal::Evenement& evenement);
  void echap();

  int entree_;
  int sortie_;

  // The interface thread's own.
  ecran::ContenuEcran contenu_;
  std::optional<std::string> statut_texte_;
  terminal::FeuilleStyle feuille_;
  terminal::EditeurLigne editeur_;
  std::optional<palette::SlashCompleter> completeur_;
  std::string workspace_affiche_;
  std::optional<std::chrono::steady_clock::time_point> dernier_ctrl_c_;
  ecran::Zones zones_;
  std::string sortie_en_attente_;
  // The interface thread's: the secret being typed for a masked question.
  terminal::SaisieMasquee masque_;

  // Set by lancer before any work thread starts.
  commandes::Session* session_ = nullptr;

  // Shared with the work thread and the threads that report.
  std::mutex file_verrou_;
  std::vector<std::function<void(Ecran&)>> file_;
  std::atomic<bool> running_{false};
  std::atomic<bool> ferme_{false};
  std::atomic<bool> sortir_{false};
  std::atomic<bool> cloud_{false};
  QuestionEnAttente question_;
  // Its callbacks use this screen: the destructor waits for its thread before any member goes.
  FilTour fil_;
};

}  // namespace velquin::cli::ecran
