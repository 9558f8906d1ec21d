/*
 * Finds out which models the local server and the cloud service offer, then lists them or switches
 * the agent to one. Each JSON listing passes through modeles_de and nom_de to become plain names,
 * or EntreeCloud items for the cloud. A source that fails prints its error and counts as empty, so
 * the other one remains usable. At start-up, choisir_mode_demarrage applies the same preference
 * for the local server but ignores its failure silently.
 */
#include "velquin/cli/commandes/modele.hpp"

#include <algorithm>
#include <utility>

#include "velquin/cli/commandes/affichage.hpp"
#include "velquin/cli/console/bandeau.hpp"
#include "velquin/cloud/catalogue.hpp"
#include "velquin/support/assainir.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::commandes {

namespace {

using console::C;

struct EntreeCloud {
  std::string nom;
  // True when the listing's "upgrade" field counts as true; model then refuses to switch to the
  // entry.
  bool upgrade = false;
};

std::string nom_de(const support::Json& element) {
  if (element.is_string()) return element.get<std::string>();
  if (!element.is_object()) return {};
  for (const char* cle : {"model", "name"}) {
    if (std::string nom = support::chaine_champ(element, cle); !nom.empty()) return nom;
  }
  return {};
}

// The pointer returned leads into the listing, which must therefore outlive it: entrees_cloud
// keeps its listing in a variable for that reason. Null stands for a listing that is no object, or
// whose "models" is missing or not an array.
const support::Json* modeles_de(const support::Json& listing) {
  if (!listing.is_object()) return nullptr;
  const auto modeles = listing.find("models");
  return modeles == listing.end() || !modeles->is_array() ? nullptr : &*modeles;
}

std::vector<std::string> noms_locaux(const Session& session) {
  try {
    return iter_ollama_model_names(session.agent.local_client()->list());
  } catch (const std::exception& erreur) {
    out(support::assainir_si_terminal(std::string("Ollama local inaccessible: ") + erreur.what(), true),
        true);
    return {};
  }
}

std::vector<EntreeCloud> entrees_cloud(const Session& session) {
  std::vector<EntreeCloud> entrees;
  try {
    const support::Json listing = session.agent.cloud_client()->list();
    if (const auto* modeles = modeles_de(listing)) {
      for (const auto& element : *modeles) {
        std::string nom = nom_de(element);
        // The type and presence tests come before the lookup, because reading a const object by
        // key needs the key to exist. A text item thus has no upgrade mark.
        const bool upgrade =
            element.is_object() && element.contains("upgrade") && support::vrai_json(element["upgrade"]);
        if (!nom.empty()) entrees.push_back({std::move(nom), upgrade});
      }
    }
  } catch (const std::exception& erreur) {
    out(support::assainir_si_terminal(std::string("Cloud inaccessible: ") + erreur.what(), true), true);
  }
  return entrees;
}

std::string ligne_modele(const console::Pinceau& p, const std::string& nom, bool actif,
                         bool upgrade = false) {
  std::string ligne = "    " + p(support::assainir(nom), C::ACCENT);
  if (upgrade) ligne += p("  Cloud · Upgrade to use", C::DIM);
  if (actif) ligne += p(" ◀ actif", C::ACCENT);
  return ligne;
}

void lister(const Session& session) {
  // Both sources are queried before any text is built, so their error messages appear above the
  // list and not inside it.
  const auto locaux = noms_locaux(session);
  const auto distants = entrees_cloud(session);
  const auto p = pinceau(session);
  std::string texte = p("[■] Modèles", C::ACCENT, C::BOLD) + "\n\n" + p("  LOCAL", C::BOLD) + "\n";
  if (locaux.empty()) texte += p("    (aucun modèle — ollama pull ministral-3:3b)", C::DIM) + "\n";
  for (const auto& nom : locaux) texte += ligne_modele(p, nom, nom == session.agent.modele()) + "\n";
  texte += "\n" + p("  CLOUD", C::BOLD) + "\n";
  if (distants.empty()) texte += p("    (aucun modèle cloud — /cloud login)", C::DIM) + "\n";
  for (const auto& entree : distants)
    texte += ligne_modele(p, entree.nom, entree.nom == session.agent.modele(), entree.upgrade) + "\n";
  // Drops the final line break; there is always one, as the CLOUD section ends with it whether or
  // not it is empty.
  texte.pop_back();
  out(texte);
}

// Changes the agent's model and its client together, so that the name is never left with the other
// provider. The confirmation comes after the redraw, which would otherwise clear it off the
// screen.
void basculer(Session& session, const std::string& nom, bool cloud) {
  session.agent.changer_modele(nom);
  session.agent.set_client(cloud);
  console::clear_and_redraw(nom, session.agent.workspace().string(), session.plain, cloud);
  out("Modèle → " + support::assainir_si_terminal(nom));
}

}  // namespace

std::vector<std::string> iter_ollama_model_names(const support::Json& listing) {
  std::vector<std::string> noms;
  const auto* modeles = modeles_de(listing);
  if (modeles == nullptr) return noms;
  for (const auto& element : *modeles) {
    if (std::string nom = nom_de(element); !nom.empty()) noms.push_back(std::move(nom));
  }
  return noms;
}

void model(Session& session, const Args& args) {
  if (args.empty()) {
    out("Modèle: " + support::assainir_si_terminal(session.agent.modele()));
    return;
  }
  if (support::minuscules(args.front()) == "list") {
    lister(session);
    return;
  }
  const std::string& nom = args.front();
  const auto locaux = noms_locaux(session);
  const auto distants = entrees_cloud(session);
  // Local names are checked first, so an installed model runs locally even if the cloud lists it
  // as needing an upgrade. Unlike the word "list", a name must match in its exact case.
  if (std::find(locaux.begin(), locaux.end(), nom) != locaux.end()) {
    basculer(session, nom, false);
    return;
  }
  const auto distant =
      std::find_if(distants.begin(), distants.end(), [&nom](const EntreeCloud& e) { return e.nom == nom; });
  if (distant != distants.end() && distant->upgrade) {
    out("Cloud · Upgrade to use", true);
    out("Ce modèle Velquin Cloud demande une offre qui l'inclut. /cloud status");
    return;
  }
  // The catalogue accepts a name the listing did not give, for instance when the cloud could not
  // be reached and distants is empty.
  if (distant != distants.end() || cloud::est_catalogue_cloud(nom)) {
    basculer(session, nom, true);
    return;
  }
  out("Modèle inconnu: " + support::assainir_si_terminal(nom, true), true);
}

void choisir_mode_demarrage(Session& session) {
  if (!cloud::est_catalogue_cloud(session.agent.modele())) {
    session.agent.set_client(false);
    return;
  }
  std::vector<std::string> locaux;
  try {
    locaux = iter_ollama_model_names(session.agent.local_client()->list());
  } catch (const std::exception&) {
    // No local list: a catalogue name then goes to the cloud, as it would without a local server.
  }
  // True selects the cloud client. A catalogue name found in locaux gives false and stays local;
  // one that is absent, or an empty list after a failure, gives true.
  session.agent.set_client(std::find(locaux.begin(), locaux.end(), session.agent.modele()) == locaux.end());
}

}  // namespace velquin::cli::commandes
