#pragma once
// Where console output goes. While the full-screen application runs, it owns the terminal: it
// registers itself here and the console functions write through its entry points (thread-safe, any
// thread) instead of printing. Otherwise output goes to the standard streams.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velquin/cli/console/confirmation.hpp"
#include "velquin/reglages/run_policy.hpp"
#include "velquin/support/annulation.hpp"
#include "velquin/support/json.hpp"

namespace velquin::cli::console {

// The entry points of the full-screen application that the console uses. Every one may be called
// from any thread.
class SortieEcran {
 public:
  virtual ~SortieEcran() = default;
  virtual void ecrire(const std::string& texte) = 0;
  virtual void ajouter_reponse(const std::string& reponse) = 0;
  virtual void outil_debut(const std::string& nom, const support::Json& arguments) = 0;
  virtual void outil_fin(const std::string& nom, const std::optional<support::Json>& resultat) = 0;
  // Sets the status line, or clears it with nothing.
  virtual void statut(const std::optional<std::string>& texte) = 0;
  // Clears the journal and writes the welcome lines again.
  virtual void reafficher(const std::string& model, const std::string& workspace, bool cloud) = 0;
  // Asks inside the screen whether the command may run or the file be written; blocks the calling
  // thread until answered.
  virtual reglages::Decision demander_confirmation(const Question& question) = 0;
  // Asks inside the screen for a line of text after `invite`, each character shown as a bullet when
  // `masque`; blocks the calling thread until answered. Nothing when the user gives up (Escape,
  // Ctrl-C, Ctrl-D on an empty line) or the screen closes.
  virtual std::optional<std::string> demander_texte(std::string_view invite, bool masque) = 0;
  // Requested when the line being processed is interrupted: a shell verb run inside the screen waits
  // on it, and its child's whole process group is then killed.
  virtual const support::Annulation& interruption_processus() const = 0;
};

// Registers the running application (nullptr when it ends). Callers that got it from ecran_actif()
// keep it alive for as long as they use it.
void brancher_ecran(std::shared_ptr<SortieEcran> ecran);
std::shared_ptr<SortieEcran> ecran_actif();

// The console's line writer: into the journal while the application runs, else the text and a line
// break on standard output (standard error with `erreur`).
void afficher(std::string_view texte = "", bool erreur = false);

}  // namespace velquin::cli::console
