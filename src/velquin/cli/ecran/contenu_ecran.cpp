/*
 * Keeps the code blocks and tool entries tied to their raw journal lines while lines come and go
 * above them. Appending needs no correction, but an insertion or deletion inside the journal is
 * followed by decaler with the same position and count. A tool entry is opened by outil_debut,
 * completed by outil_fin, and toggled by basculer through deplier or replier, after which
 * rafraichir repaints its lines. Clicks arrive as display lines and are first converted to raw
 * ones by the journal.
 */
#include "velquin/cli/ecran/contenu_ecran.hpp"

#include <algorithm>

#include "velquin/cli/console/detail_outil.hpp"
#include "velquin/cli/console/traces.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::ecran {

namespace {

void deplacer(std::size_t& ligne, std::size_t indice, long delta) {
  if (ligne >= indice) ligne = static_cast<std::size_t>(static_cast<long>(ligne) + delta);
}

}  // namespace

void ContenuEcran::vider() {
  journal_.vider();
  blocs_.clear();
  actions_.clear();
  // Left at its old value, this count would make a later accueil delete that many unrelated lines
  // from the top.
  accueil_n_ = 0;
}

void ContenuEcran::accueil(std::vector<std::string> lignes) {
  const std::size_t nombre = lignes.size();
  if (accueil_n_ > 0 && journal_.taille() >= accueil_n_) {
    journal_.supprimer(0, accueil_n_);
    decaler(0, -static_cast<long>(accueil_n_), nullptr);
    journal_.inserer(0, std::move(lignes));
    decaler(0, static_cast<long>(nombre), nullptr);
  } else {
    for (auto& ligne : lignes) journal_.ajouter(std::move(ligne));
  }
  accueil_n_ = nombre;
}

void ContenuEcran::placer_reponse(std::vector<std::string> lignes,
                                  const std::vector<console::BlocCode>& blocs) {
  const std::size_t base = journal_.taille();
  for (auto& ligne : lignes) journal_.ajouter(std::move(ligne));
  for (const auto& bloc : blocs)
    if (!support::est_blanc(bloc.source))
      blocs_.push_back({bloc.premiere + base, bloc.derniere + base, bloc.source});
}

void ContenuEcran::outil_debut(const std::string& nom, const support::Json& arguments) {
  // The size before the append is the index of the new line. It serves as both start and end until
  // outil_fin arrives.
  const std::size_t ligne = journal_.taille();
  journal_.ajouter(console::ligne_outil_debut(nom, arguments));
  actions_.push_back({nom, arguments, std::nullopt, ligne, ligne, std::nullopt, 0, false, false});
}

void ContenuEcran::outil_fin(const std::string& nom, const std::optional<support::Json>& resultat) {
  // Searched from the newest entry back, so when several calls of the same tool are open, the
  // latest one started takes the result.
  auto trouvee = std::find_if(actions_.rbegin(), actions_.rend(),
                              [&](const ActionOutil& a) { return a.nom == nom && !a.termine; });
  // Folded before the size is read below, because removing the detail lines changes the index the
  // end line will get. That detail was also built without the result.
  if (trouvee != actions_.rend() && trouvee->expandu) replier(*trouvee);
  const std::size_t ligne = journal_.taille();
  journal_.ajouter(console::ligne_outil_fin(nom, resultat));
  ActionOutil* action = nullptr;
  // An end without a start gets its own entry with empty arguments, whose single line stands for
  // both. The pointer is taken after push_back, which may move the entries in memory.
  if (trouvee == actions_.rend()) {
    actions_.push_back(
        {nom, support::Json::object(), std::nullopt, ligne, ligne, std::nullopt, 0, false, false});
    action = &actions_.back();
  } else {
    action = &*trouvee;
  }
  action->resultat = resultat;
  action->ligne_fin = ligne;
  action->termine = true;
  rafraichir(*action);
}

void ContenuEcran::rafraichir(ActionOutil& action) {
  // Equal indices alone would also match a running tool, hence the test of termine: this is the
  // entry made from an end without a start, and its one line shows the outcome.
  if (action.termine && action.ligne_fin == action.ligne_debut) {
    journal_.remplacer(action.ligne_debut,
                       console::ligne_outil_fin(action.nom, action.resultat, action.expandu));
    return;
  }
  journal_.remplacer(action.ligne_debut, console::ligne_outil_debut(action.nom, action.args, action.expandu));
  if (action.termine)
    journal_.remplacer(action.ligne_fin,
                       console::ligne_outil_fin(action.nom, action.resultat, action.expandu));
}

// `sauf` is the entry being folded or unfolded: its own lines lie above the change and its caller
// sets its detail fields. It is recognised by address, so it must be the element of actions_
// itself, not a copy.
void ContenuEcran::decaler(std::size_t indice, long delta, const ActionOutil* sauf) {
  for (auto& bloc : blocs_) {
    deplacer(bloc.premiere, indice, delta);
    deplacer(bloc.derniere, indice, delta);
  }
  for (auto& action : actions_) {
    if (&action == sauf) continue;
    deplacer(action.ligne_debut, indice, delta);
    deplacer(action.ligne_fin, indice, delta);
    if (action.detail_debut) deplacer(*action.detail_debut, indice, delta);
  }
}

// The detail goes right under the end line, or under the start line while the tool runs. With
// ligne_fin at 7 and 4 detail lines, they take 8 to 11 and an entry that was at 8 moves to 12.
void ContenuEcran::deplier(ActionOutil& action) {
  auto lignes = console::lignes_detail_outil(action.nom, action.args, action.resultat);
  const std::size_t point = action.ligne_fin + 1;
  // Counted before the lines are moved into the journal.
  const std::size_t nombre = lignes.size();
  journal_.inserer(point, std::move(lignes));
  decaler(point, static_cast<long>(nombre), &action);
  action.detail_debut = point;
  action.detail_n = nombre;
  action.expandu = true;
}

// Undoes deplier with the same position and count. The fields are cleared even when the detail had
// no lines, since such an entry is still marked as unfolded.
void ContenuEcran::replier(ActionOutil& action) {
  if (action.expandu && action.detail_debut && action.detail_n > 0) {
    const std::size_t debut = *action.detail_debut;
    journal_.supprimer(debut, action.detail_n);
    decaler(debut, -static_cast<long>(action.detail_n), &action);
  }
  action.detail_debut.reset();
  action.detail_n = 0;
  action.expandu = false;
}

std::optional<bool> ContenuEcran::basculer(int ligne_affichee) {
  const auto brute = journal_.origine(ligne_affichee);
  if (!brute) return std::nullopt;
  // A click on the start line, the end line or any detail line reaches the same entry; the detail
  // range excludes its end.
  const auto action = std::find_if(actions_.begin(), actions_.end(), [&](const ActionOutil& a) {
    const bool detail =
        a.expandu && a.detail_debut && *brute >= *a.detail_debut && *brute < *a.detail_debut + a.detail_n;
    return a.ligne_debut == *brute || a.ligne_fin == *brute || detail;
  });
  if (action == actions_.end()) return std::nullopt;
  if (action->expandu)
    replier(*action);
  else
    deplier(*action);
  // Repaints the arrow for the new state. The entry's own line indices are still right, as the
  // detail lies below them.
  rafraichir(*action);
  return action->expandu;
}

std::string ContenuEcran::code_du_fragment(int ligne_affichee) const {
  const auto brute = journal_.origine(ligne_affichee);
  if (!brute) return {};
  for (const auto& bloc : blocs_)
    if (bloc.premiere <= *brute && *brute <= bloc.derniere) return bloc.source;
  return {};
}

}  // namespace velquin::cli::ecran
