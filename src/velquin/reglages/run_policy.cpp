/*
 * Decides whether a shell command must wait for the user's consent, and turns the answer into a
 * wider permission. At start-up fabriquer_politique resolves a mode and builds the shared policy;
 * doit_confirmer then weighs a command against mode, risk and patterns, and appliquer feeds the
 * answer back for the next check. verrou_ guards mode_ and motifs_ and is not recursive, so a
 * method holding it must not call one that locks. The same judgement of the command text serves
 * when a pattern is made and when it is used.
 */
#include "velquin/reglages/run_policy.hpp"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <stdexcept>
#include <system_error>

#include "velquin/filesystem/operations/resoudre.hpp"
#include "velquin/filesystem/operations/texte_ecriture.hpp"
#include "velquin/filesystem/operations/trouver.hpp"
#include "velquin/reglages/analyse_commande.hpp"
#include "velquin/reglages/securite.hpp"
#include "velquin/support/json.hpp"
#include "velquin/support/regex.hpp"
#include "velquin/support/texte_unicode.hpp"
#include "velquin/support/variables_env.hpp"

namespace velquin::reglages {

namespace {

namespace fs = std::filesystem;
namespace operations = filesystem::operations;
using support::Json;

template <typename Liste>
bool un_de(std::string_view mot, const Liste& liste) {
  return std::find(std::begin(liste), std::end(liste), mot) != std::end(liste);
}

// A braced list cannot be deduced as Liste, hence this overload. The explicit template argument
// selects the template above; a plain call would come back here without end.
bool un_de(std::string_view mot, std::initializer_list<std::string_view> liste) {
  return un_de<std::initializer_list<std::string_view>>(mot, liste);
}

std::string rogne_minuscule(std::string_view texte) { return support::minuscules(support::rogner(texte)); }

// The words of a command, cut at every run of Unicode whitespace.
std::vector<std::string> mots(std::string_view texte) {
  std::vector<std::string> resultat;
  std::string mot;
  for (std::size_t pos = 0; pos < texte.size();) {
    const std::size_t debut = pos;
    // lire_point moves pos past the character it reads, which is what advances the loop; debut
    // keeps the start so that the character's bytes are copied whole.
    if (support::est_espace(support::lire_point(texte, pos))) {
      if (!mot.empty()) resultat.push_back(std::move(mot));
      // A moved-from string has an unspecified value, so it is cleared before the next word. It
      // also stays empty through a run of blanks, which therefore adds no empty word.
      mot.clear();
    } else {
      mot.append(texte.substr(debut, pos - debut));
    }
  }
  if (!mot.empty()) resultat.push_back(std::move(mot));
  return resultat;
}

std::string joindre(const std::vector<std::string>& liste) {
  std::string resultat;
  for (const auto& mot : liste) resultat.append(resultat.empty() ? "" : " ").append(mot);
  return resultat;
}

// One command whose words the line shows: no list, pipe, substitution or redirection, and no
// expansion whose value could turn it into another command than the one a pattern allowed.
bool seule_et_simple(std::string_view commande) {
  const AnalyseCommande analyse = analyser_commande(commande);
  if (analyse.composee || analyse.trop_imbriquee || analyse.commandes.size() != 1) return false;
  const auto& mots_lus = analyse.commandes.front().mots;
  return std::none_of(mots_lus.begin(), mots_lus.end(), [](const MotCommande& mot) { return mot.developpe; });
}

// The package-manager forms whose pattern keeps the sub-command: "npm install *", "pip install *".
std::optional<std::string> motif_installation(const std::vector<std::string>& m) {
  // The caller must pass at least one word. "python3 -m pip install x" gives "python3 -m pip
  // install *".
  const std::string& verbe = m[0];
  if (un_de(verbe, {"python", "python3"}) && m.size() >= 4 && m[1] == "-m" && un_de(m[2], {"pip", "pip3"}) &&
      m[3] == "install")
    return verbe + " -m " + m[2] + " install *";
  if (m.size() < 2) return std::nullopt;
  if (un_de(verbe, {"npm", "pnpm", "yarn"}) && un_de(m[1], {"ci", "add", "install"}))
    return verbe + " " + m[1] + " *";
  if (un_de(verbe, {"pip", "pip3", "apt", "brew", "apt-get"}) && m[1] == "install")
    return verbe + " install *";
  return std::nullopt;
}

// The object held by the configuration file, or nothing when there is no such object to read.
std::optional<Json> lire_config(const fs::path& chemin) {
  std::error_code erreur;
  // The error_code overload makes a failed status query count as no file instead of throwing.
  if (!fs::is_regular_file(chemin, erreur)) return std::nullopt;
  try {
    return support::lire_objet(operations::lire_octets(chemin));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

}  // namespace

bool est_mode(std::string_view texte) { return un_de(texte, MODES); }

std::string_view texte_decision(Decision decision) {
  switch (decision) {
    case Decision::OUI:
      return "oui";
    case Decision::TOUJOURS:
      return "toujours";
    case Decision::MOTIF:
      return "motif";
    case Decision::NON:
      break;
  }
  return "non";
}

RunPolicy::RunPolicy(std::string mode) : mode_(std::move(mode)) {}

std::string RunPolicy::mode() const {
  std::lock_guard garde(verrou_);
  return mode_;
}

std::vector<std::string> RunPolicy::motifs() const {
  std::lock_guard garde(verrou_);
  return motifs_;
}

void RunPolicy::normaliser() {
  std::lock_guard garde(verrou_);
  // The replacement is stored, so mode() reports the default from then on. Only the constructor
  // can bring in an unknown mode, since definir_mode rejects one.
  if (!est_mode(mode_)) mode_ = MODE_DEFAUT;
}

bool RunPolicy::demande_confirmation() const { return mode() != "auto"; }

bool RunPolicy::couvert(const std::string& commande) const {
  // The wildcard alone would let too much through: "ls *" also matches "ls a; make b", which is
  // refused here because it is a list.
  if (!seule_et_simple(commande)) return false;
  return std::any_of(motifs_.begin(), motifs_.end(), [&](const std::string& motif) {
    return operations::MotifNom(motif).correspond(commande);
  });
}

bool RunPolicy::doit_confirmer(std::string_view commande) {
  // Must come before the guard, as normaliser takes verrou_ itself and would deadlock under it. A
  // mode set between the two locks is a known one.
  normaliser();
  std::lock_guard garde(verrou_);
  if (mode_ == "auto") return false;
  const std::string nette = support::rogner(commande);
  // Judged before the patterns, so a remembered "git *" does not spare "git push --force". A blank
  // command is confirmed too.
  if (nette.empty() || commande_risquee(nette)) return true;
  // In "smart" a command that got this far runs unasked; the patterns are consulted only in "ask".
  return mode_ != "smart" && !couvert(nette);
}

void RunPolicy::appliquer(Decision decision, std::string_view commande) {
  if (decision == Decision::TOUJOURS) {
    (void)definir_mode("auto");  // a known mode
  } else if (decision == Decision::MOTIF) {
    // Worked out before locking, so that parsing the command does not hold up checks on other
    // threads.
    std::string motif = motif_depuis_commande(commande);
    std::lock_guard garde(verrou_);
    if (!motif.empty() && !un_de(motif, motifs_)) motifs_.push_back(std::move(motif));
  }
}

std::optional<std::string> RunPolicy::definir_mode(std::string_view mode, bool persister) {
  if (!est_mode(mode)) return "mode inconnu: " + std::string(mode) + " (ask|auto|smart)";
  {
    // The inner block releases the lock before sauver_mode touches the disk, so other threads do
    // not wait for the write.
    std::lock_guard garde(verrou_);
    mode_ = mode;
  }
  if (persister) sauver_mode(mode);
  return std::nullopt;
}

void RunPolicy::vider_motifs() {
  std::lock_guard garde(verrou_);
  motifs_.clear();
}

bool commande_risquee(std::string_view commande) {
  // Both expressions are compiled once, on the first call, and static initialisation is
  // thread-safe. "rm -rf build" already matches the first, and the later tests are then skipped.
  static const support::Regex risque(RISQUE, support::Regex::insensible);
  static const support::Regex confiance(FICHIERS_DE_CONFIANCE, support::Regex::insensible);
  return risque.trouve(commande) || confiance.trouve(commande) || ligne_risquee(commande);
}

std::string motif_depuis_commande(std::string_view commande) {
  const std::vector<std::string> m = mots(commande);
  if (m.empty() || !seule_et_simple(commande) || commande_risquee(commande)) return {};
  // Tried before the wide verbs: "npm install x" yields "npm install *", whereas the verb list
  // alone would yield "npm *". "git  status" falls through to "git *".
  if (auto motif = motif_installation(m)) return *motif;
  std::string pliee = joindre(m);
  if (un_de(m[0], VERBES_ELARGIS)) return m[0] + " *";
  return pliee;
}

Decision interpreter_reponse(std::string_view reponse) {
  const std::string mot = rogne_minuscule(reponse);
  if (un_de(mot, {"a", "auto", "always", "toujours"})) return Decision::TOUJOURS;
  if (un_de(mot, {"s", "allow", "motif", "pattern", "session"})) return Decision::MOTIF;
  if (un_de(mot, {"o", "y", "oui", "yes"})) return Decision::OUI;
  return Decision::NON;
}

fs::path chemin_config() { return fs::path(operations::expanduser("~")) / ".velquin" / "config.json"; }

std::optional<std::string> charger_mode_fichier() {
  const auto config = lire_config(chemin_config());
  if (!config) return std::nullopt;
  // Only a text can name a mode; any other value counts as no mode.
  std::string mode = rogne_minuscule(support::chaine_champ(*config, "run_mode"));
  // est_mode compares exactly, hence the trimming and lower-casing first: a saved " Auto " is
  // accepted as "auto".
  if (!est_mode(mode)) return std::nullopt;
  return mode;
}

void sauver_mode(std::string_view mode) {
  if (!est_mode(mode)) return;
  const fs::path chemin = chemin_config();
  // Starts from the saved object so that its other keys survive the rewrite.
  Json config = lire_config(chemin).value_or(Json::object());
  config["run_mode"] = std::string(mode);
  try {
    fs::create_directories(chemin.parent_path());
    operations::ecrire_atomique(chemin, config.dump(2) + "\n");
  } catch (const std::system_error&) {
    // The mode stays in force for this run; the next start simply does not see it.
  }
}

std::string resoudre_mode(bool oui_automatique, std::optional<std::string_view> cli_mode) {
  // Three states: an unset variable equals neither false nor true, so it triggers neither of the
  // two tests below.
  const auto confirmer = support::interrupteur_env("VELQUIN_CONFIRM_RUN");
  if (oui_automatique || drapeau_env("VELQUIN_YES") || confirmer == false) return "auto";
  if (const char* variable = std::getenv("VELQUIN_RUN_MODE")) {
    // An unknown value is skipped, not reported: with VELQUIN_RUN_MODE=foo and --run-mode ask, the
    // result is "ask".
    if (std::string mode = rogne_minuscule(variable); est_mode(mode)) return mode;
  }
  if (cli_mode) {
    if (std::string mode = rogne_minuscule(*cli_mode); est_mode(mode)) return mode;
  }
  if (auto mode = charger_mode_fichier()) return *mode;
  // Tested last, so a saved "smart" wins over VELQUIN_CONFIRM_RUN set to true.
  if (confirmer == true) return "ask";
  return std::string(MODE_DEFAUT);
}

std::shared_ptr<RunPolicy> fabriquer_politique(bool oui_automatique,
                                               std::optional<std::string_view> cli_mode) {
  // Built in place, because a policy cannot be copied; holders share one mutex, mode and pattern
  // list.
  return std::make_shared<RunPolicy>(resoudre_mode(oui_automatique, cli_mode));
}

}  // namespace velquin::reglages
