/*
 * Turns a byte stream into events. recevoir appends each piece to a buffer, lire_lignes cuts the
 * complete lines out of it, lire_ligne fills the current event, and an empty line makes distribuer
 * pass it to the callback. Two flags carry a size overrun across calls, one until the line's LF
 * and one until the event's end. terminer must come after the last piece, to flush what is still
 * pending.
 */
#include "velquin/support/flux_evenements.hpp"

#include <algorithm>
#include <utility>

#include "velquin/support/texte_unicode.hpp"

namespace velquin::support {

namespace {

bool chiffres(std::string_view texte) {
  // At most nine digits, so the std::stoll in lire_ligne cannot overflow.
  return !texte.empty() && texte.size() < 10 &&
         std::ranges::all_of(texte, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

LecteurEvenements::LecteurEvenements(std::function<bool(Evenement&&)> livrer, std::size_t taille_max)
    : livrer_(std::move(livrer)), taille_max_(taille_max) {}

bool LecteurEvenements::recevoir(std::string_view morceau) {
  if (arrete_) return false;
  // tampon_ is empty while this flag is set, so only the next LF matters.
  if (ligne_ignoree_) {
    const auto fin = morceau.find('\n');
    if (fin == std::string_view::npos) return true;
    ligne_ignoree_ = false;
    morceau.remove_prefix(fin + 1);
  }
  tampon_.append(morceau);
  lire_lignes();
  return !arrete_;
}

void LecteurEvenements::lire_lignes() {
  std::size_t debut = 0;
  // The search skips bytes already examined: with "dat" left from the previous piece, it resumes
  // at offset 3.
  for (std::size_t fin;
       !arrete_ && (fin = tampon_.find('\n', std::max(debut, examine_))) != std::string::npos;
       debut = fin + 1) {
    std::string_view ligne(tampon_.data() + debut, fin - debut);
    // Judged on its bytes as they came, CR included, as a line still without end is below: the
    // stream gives the same events however the network cut it.
    if (taille_max_ > 0 && ligne.size() > taille_max_) {
      ignorer_evenement();
      continue;
    }
    if (ligne.ends_with('\r')) ligne.remove_suffix(1);
    lire_ligne(ligne);
  }
  if (arrete_) return;
  tampon_.erase(0, debut);
  examine_ = tampon_.size();
  // A line without end is never kept whole: what it carried is lost with the event it belongs to.
  if (taille_max_ > 0 && tampon_.size() > taille_max_) {
    tampon_.clear();
    examine_ = 0;
    ligne_ignoree_ = true;
    ignorer_evenement();
  }
}

void LecteurEvenements::lire_ligne(std::string_view ligne) {
  if (ligne.empty()) {
    distribuer();
    return;
  }
  const auto deux_points = ligne.find(':');
  if (deux_points == std::string_view::npos) return;
  const std::string_view champ = ligne.substr(0, deux_points);
  std::string_view valeur = ligne.substr(deux_points + 1);
  if (valeur.starts_with(' ')) valeur.remove_prefix(1);
  if (champ == "data") {
    if (evenement_ignore_) return;
    // Tested on a_donnees, not on the text, so that "data:" followed by "data: x" gives an LF and
    // then x.
    if (courant_.a_donnees) courant_.donnees += '\n';
    courant_.donnees += valeur;
    courant_.a_donnees = true;
    if (taille_max_ > 0 && courant_.donnees.size() > taille_max_) ignorer_evenement();
  } else if (champ == "event") {
    courant_.nom = rogner(valeur);
  } else if (champ == "id") {
    // Held outside courant_, so it outlasts the event and is updated even when that event is
    // dropped.
    dernier_id_ = valeur;
  } else if (champ == "retry" && chiffres(valeur)) {
    retry_ms_ = std::stoll(std::string(valeur));
  }
}

void LecteurEvenements::ignorer_evenement() {
  evenement_ignore_ = true;
  // Swapping with a temporary frees the memory, which clear() could keep allocated.
  std::string().swap(courant_.donnees);
}

void LecteurEvenements::distribuer() {
  // Both resets happen even when nothing is delivered, so a name without data never leaks into the
  // next event.
  Evenement evenement = std::exchange(courant_, Evenement{});
  const bool ignore = std::exchange(evenement_ignore_, false);
  if (ignore || !evenement.a_donnees) return;
  if (!livrer_(std::move(evenement))) arrete_ = true;
}

void LecteurEvenements::terminer() {
  if (arrete_) return;
  if (ligne_ignoree_) {
    // Its event is already marked as lost, so distribuer below discards it.
    ligne_ignoree_ = false;
  } else if (!tampon_.empty()) {
    tampon_ += '\n';
    lire_lignes();
  }
  if (!arrete_) distribuer();
}

std::chrono::milliseconds LecteurEvenements::retry(std::chrono::milliseconds defaut) const {
  // A received 0 is a real delay; only the initial -1 selects the default.
  return retry_ms_ < 0 ? defaut : std::chrono::milliseconds(retry_ms_);
}

}  // namespace velquin::support
