/*
 * Runs a full-screen terminal session in which one thread reads keys and draws while a work thread
 * executes the submitted lines. While the screen runs, calls that change it become closures queued
 * by changer, and composer applies them before it draws. touche routes each key to submission,
 * scrolling, interruption or the editor; soumettre hands a line to fil_, and fin_du_tour queues
 * the one that follows. A question blocks the thread that asks it in attendre_reponse until an
 * answer, an interruption or the closing of the screen ends the wait. composer also stores the
 * zones of the last image, which the mouse methods use to turn terminal rows into journal lines.
 */
#include "velquin/cli/ecran/ecran.hpp"

#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

#include "velquin/cli/console/bandeau.hpp"
#include "velquin/cli/console/couleurs.hpp"
#include "velquin/cli/console/presse_papiers.hpp"
#include "velquin/cli/console/rendu.hpp"
#include "velquin/cli/terminal/lecteur_touches.hpp"
#include "velquin/cli/terminal/mode_brut.hpp"
#include "velquin/cli/terminal/rendu.hpp"
#include "velquin/cli/terminal/reponse.hpp"
#include "velquin/support/descripteur.hpp"
#include "velquin/support/regex.hpp"
#include "velquin/support/terminal.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::ecran {

namespace {

using Horloge = std::chrono::steady_clock;

// Switches to the alternate screen, then homes the cursor and clears it.
constexpr std::string_view ECRAN_ALTERNATIF = "\x1b[?1049h\x1b[H\x1b[2J";
constexpr std::string_view ECRAN_NORMAL = "\x1b[?1049l";
constexpr std::string_view EFFACER_TOUT = "\x1b[H\x1b[2J";
// Presses, releases and moves while a button is held, in the extended form. Moves without a button
// (1003) are never asked for, only turned off: some terminals let those reports leak as text.
constexpr std::string_view SOURIS_ACTIVE = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr std::string_view SOURIS_COUPEE = "\x1b[?1000l\x1b[?1002l\x1b[?1006l\x1b[?1003l";
constexpr std::array<std::string_view, 3> MOTS_QUITTER = {"q", "exit", "quit"};
constexpr double VITESSE_PHASE = 0.875;
constexpr int LARGEUR_PAR_DEFAUT = 80;
// Under the journal while a question is open: its prompt on the status line, the rule, one row of
// input and the help bar; around its target in the journal: the blank line, the header, the choices.
constexpr int LIGNES_SOUS_JOURNAL = 4;
constexpr int LIGNES_AUTOUR_DE_LA_CIBLE = 3;
// What the input shows for each character of a masked entry.
constexpr std::string_view PUCE_MASQUE = "•";

// Three forms, all with their ESC: extended mouse reports such as ESC[<0;12;5M, the older ESC[M
// followed by three characters, and sequences ending in one of the listed letters, such as ESC[A
// for the up arrow.
constexpr std::string_view MOTIF_RAPPORTS = R"(\x1b\[<\d+(?:;\d+)*[Mm]|\x1b\[M...|\x1b\[[\d;]*[ABCDEFHPST])";
constexpr std::string_view MOTIF_RAPPORTS_SANS_ECHAP = R"(\[<\d+(?:;\d+)*[Mm])";

std::pair<int, int> taille(int sortie) {
  winsize ws{};
  // A failed call and a size of zero are treated alike: both fall back to the support functions,
  // with 80 columns as the default width.
  if (::ioctl(sortie, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
    return {support::colonnes_terminal(LARGEUR_PAR_DEFAUT), support::lignes_terminal()};
  return {ws.ws_col, ws.ws_row};
}

// Position within a repeating cycle, from 0 up to but not including 1. At 0.875 cycles a second, a
// clock reading of 10 s gives 8.75, hence 0.75.
double phase() {
  const std::chrono::duration<double> depuis = Horloge::now().time_since_epoch();
  return std::fmod(depuis.count() * VITESSE_PHASE, 1.0);
}

std::string message_decision(reglages::Decision decision, const std::string& outil) {
  switch (decision) {
    case reglages::Decision::TOUJOURS:
      return "  · " + outil + " accepté — mode auto";
    case reglages::Decision::MOTIF:
      return "  · " + outil + " accepté — cmd autorisée (session)";
    case reglages::Decision::OUI:
      return "  · " + outil + " accepté";
    case reglages::Decision::NON:
      break;
  }
  return "  · " + outil + " refusé";
}

}  // namespace

bool disponible() { return terminal::interactif() && console::colors_enabled(); }

std::string sans_rapports_souris(std::string_view texte) {
  static const support::Regex rapports{MOTIF_RAPPORTS};
  static const support::Regex sans_echap{MOTIF_RAPPORTS_SANS_ECHAP};
  // The full reports must go first: the second pattern would otherwise remove [<0;12;5M from
  // inside one and leave its ESC behind.
  return sans_echap.remplacer(rapports.remplacer(texte, ""), "");
}

// Members are built in declaration order: feuille_ exists before editeur_ takes it, and fil_,
// declared last, comes after the members its callbacks reach.
Ecran::Ecran(int entree, int sortie)
    : entree_(entree),
      sortie_(sortie),
      feuille_(feuille_ecran()),
      editeur_(feuille_),
      fil_(
          [this](const std::string& message) {
            ecrire(cli::console::paint("\n  × " + message, console::C::RED, console::C::BOLD));
          },
          [this](std::optional<std::string> suivante) { fin_du_tour(std::move(suivante)); }) {}

Ecran::~Ecran() { fil_.attendre_fin(); }

void Ecran::lancer(const std::shared_ptr<Ecran>& ecran, commandes::Session& session, const std::string& model,
                   GestionnaireLigne tour) {
  // Done while running_ is still false and before the console is connected, so the screen's state
  // is reset before other threads can queue changes.
  ecran->reinitialiser(session, model, std::move(tour));
  brancher_ecran(ecran);
  ecran->running_.store(true);
  // Whatever ends the loop, the line still running is cancelled, a waiting question refused, and the
  // work thread is waited for before the console writes to the terminal again.
  struct Fin {
    Ecran& e;
    ~Fin() {
      // ferme_ is set first so that later changes are dropped and a question's wait can end.
      // interrompre must come before attendre_fin, which would otherwise wait for a thread that is
      // itself waiting for an answer.
      e.ferme_.store(true);
      e.running_.store(false);
      e.interrompre();
      e.fil_.attendre_fin();
      cli::console::brancher_ecran(nullptr);
    }
  } fin{*ecran};
  ecran->boucle();
}

// Clears what an earlier run left, so the same object can be launched again. accueil comes last:
// it reads the modes through session_, and contenu_.vider would erase its lines.
void Ecran::reinitialiser(commandes::Session& session, const std::string& model, GestionnaireLigne tour) {
  ferme_.store(false);
  sortir_.store(false);
  session_ = &session;
  fil_.reinitialiser(&session.agent, std::move(tour));
  cloud_.store(false);
  contenu_.vider();
  statut_texte_.reset();
  question_.abandonner();
  masque_.vider();
  {
    const std::lock_guard garde(file_verrou_);
    file_.clear();
  }
  completeur_.emplace(session);
  editeur_.commencer();
  accueil(model, session.agent.workspace().string());
}

void Ecran::accueil(const std::string& model, const std::string& workspace) {
  contenu_.accueil(
      lignes_accueil(model, workspace, session_ != nullptr ? session_->modes() : console::Modes{}));
}

void Ecran::boucle() {
  // The mouse reports are turned off before the alternate screen is left. ModeBrut receives these
  // bytes before the screen is switched.
  const std::string fin = std::string(SOURIS_COUPEE) + std::string(ECRAN_NORMAL);
  const terminal::ModeBrut mode(entree_, sortie_, true, fin);
  // Without raw mode nothing has been written yet, so returning leaves the terminal's screen
  // untouched.
  if (!mode.actif()) return;
  support::ecrire_tout(sortie_, std::string(ECRAN_ALTERNATIF) + std::string(SOURIS_ACTIVE));
  terminal::LecteurTouches lecteur(entree_, terminal::ModeBrut::descripteur_redimension());
  const terminal::ModeCouleur couleurs = terminal::mode_couleur_du_terminal();
  terminal::Rendu rendu(couleurs);
  // Already due, so the first pass reads with a zero timeout and draws at once.
  auto prochain = Horloge::now();
  while (!sortir_.load()) {
    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(prochain - Horloge::now());
    terminal::Lecture lu = lecteur.lire(static_cast<int>(std::max<long>(0, reste.count())));
    bool change = false;
    // Takes in the events already waiting before drawing, so a burst of keys or wheel steps costs
    // one image instead of one each.
    while (lu.sorte != terminal::Lecture::Sorte::delai && !sortir_.load()) {
      if (lu.sorte == terminal::Lecture::Sorte::fin) return;
      if (lu.sorte == terminal::Lecture::Sorte::redimension) {
        // The renderer and the terminal's content are reset together, so the next drawing does not
        // build on an image of the old size.
        rendu = terminal::Rendu(couleurs);
        support::ecrire_tout(sortie_, EFFACER_TOUT);
      } else {
        touche(lu.evenement);
      }
      change = true;
      lu = lecteur.lire(0);
    }
    if (sortir_.load()) return;
    const bool periode = Horloge::now() >= prochain;
    // An event draws at once without moving prochain. The periodic drawing keeps the banner's
    // phase moving and picks up queued changes, which wait about 80 ms at most while the loop is
    // idle.
    if (!change && !periode) continue;
    if (periode) prochain = Horloge::now() + PERIODE_DESSIN;
    const auto [colonnes, lignes] = taille(sortie_);
    const ecran::Image image = composer(colonnes, lignes);
    rendu.limiter_hauteur(lignes);
    // The clipboard bytes collected by copier leave in the same write, ahead of the drawing.
    support::ecrire_tout(sortie_, sortie_en_attente() + rendu.dessiner(image.grille, image.curseur));
  }
}

// The queued changes come first because they may empty the editor or change the status, and the
// input is then set up for the question open at that moment. zones_ keeps matching the image on
// the terminal until the next call.
ecran::Image Ecran::composer(int colonnes, int lignes) {
  appliquer_messages();
  preparer_saisie(colonnes);
  editeur_.suivre_la_saisie();
  const ecran::ElementsEcran elements{cli::console::lignes_bandeau(cloud_.load(), phase(), lignes),
                                      statut_texte_};
  ecran::Image image = composer_ecran(colonnes, lignes, elements, contenu_.journal(), editeur_, feuille_);
  zones_ = image.zones;
  return image;
}

void Ecran::preparer_saisie(int colonnes) {
  const auto question = question_.ouverte();
  // False for a confirmation: its prompt is on the status line, and the input keeps the
  // workspace's prompt.
  const bool texte_demande = question && !question->confirmation;
  // A masked question closed by any way (an answer, an interruption) leaves neither its secret nor
  // its bullets behind.
  if (!masque_.vide() && !(texte_demande && question->masque)) {
    masque_.vider();
    editeur_.commencer();
  }
  const terminal::Fragments barre_vide = {{"bar-dim", "  "}};
  if (texte_demande) {
    editeur_.configurer({{{"", "  "}, {"prompt-arrow", question->invite}}, {}, {}, barre_vide});
    return;
  }
  // The work thread may move the workspace (cd, /path): the session is only read between two lines.
  if (!fil_.occupe() && session_ != nullptr) workspace_affiche_ = session_->agent.workspace().string();
  terminal::ReglagesEditeur reglages{invite_ecran(workspace_affiche_, colonnes), {}, {}, barre_vide};
  if (completeur_)
    reglages.propositions = [this](std::string_view avant, bool explicite) {
      // A line only ever starts on this thread: while none runs, none can move the workspace.
      if (fil_.occupe()) return std::vector<terminal::Proposition>();
      return completeur_->get_completions(avant, explicite);
    };
  editeur_.configurer(std::move(reglages));
}

// Drops the change once the screen is closing, applies it at once on the caller's thread when the
// screen is not running, and otherwise queues it. A change made by the interface thread itself is
// queued too, so its effect shows at the next composer.
void Ecran::changer(std::function<void(Ecran&)> changement) {
  if (ferme_.load()) return;
  if (!running_.load()) {
    changement(*this);
    return;
  }
  const std::lock_guard garde(file_verrou_);
  file_.push_back(std::move(changement));
}

// The queue is swapped out under the lock and run without it: a change may call changer again,
// which takes the same non-recursive mutex. The loop goes on until the queue is empty, so a line
// submitted by a queued change has its echo in the same image.
void Ecran::appliquer_messages() {
  while (true) {
    std::vector<std::function<void(Ecran&)>> messages;
    {
      const std::lock_guard garde(file_verrou_);
      messages.swap(file_);
    }
    if (messages.empty()) return;
    for (auto& message : messages) message(*this);
  }
}

void Ecran::ecrire(const std::string& texte) {
  // Captured by copy, since the closure may run after the caller's string is gone.
  changer([texte](Ecran& e) { e.contenu_.ecrire(texte); });
}

// Rendering happens on the calling thread, and the interface thread is only given the finished
// lines to place.
void Ecran::ajouter_reponse(const std::string& reponse) {
  if (ferme_.load()) return;
  // One column less than the terminal: the journal's scroll bar margin takes it.
  console::Rendu rendu = cli::console::rendre_reponse(reponse, std::max(1, taille(sortie_).first - 1));
  rendu.lignes.insert(rendu.lignes.begin(), std::string());
  rendu.lignes.emplace_back();
  for (auto& bloc : rendu.blocs) {
    ++bloc.premiere;
    ++bloc.derniere;
  }
  changer([rendu = std::move(rendu)](Ecran& e) mutable {
    e.contenu_.placer_reponse(std::move(rendu.lignes), rendu.blocs);
  });
}

void Ecran::outil_debut(const std::string& nom, const support::Json& arguments) {
  changer([nom, arguments](Ecran& e) { e.contenu_.outil_debut(nom, arguments); });
}

void Ecran::outil_fin(const std::string& nom, const std::optional<support::Json>& resultat) {
  changer([nom, resultat](Ecran& e) { e.contenu_.outil_fin(nom, resultat); });
}

// Unlike ecrire, does nothing when the screen is not running. An empty text removes the status
// line just as no text does.
void Ecran::statut(const std::optional<std::string>& texte) {
  if (!running_.load() || ferme_.load()) return;
  changer([texte](Ecran& e) { e.statut_texte_ = texte && !texte->empty() ? texte : std::nullopt; });
}

void Ecran::reafficher(const std::string& model, const std::string& workspace, bool cloud) {
  // One closure for the whole sequence, so no image can show the emptied journal without its
  // welcome.
  changer([model, workspace, cloud](Ecran& e) {
    e.contenu_.journal().suivre();
    e.cloud_.store(cloud);
    e.contenu_.vider();
    e.accueil(model, workspace);
  });
}

std::optional<std::string> Ecran::attendre_reponse() {
  return question_.attendre([this] { return ferme_.load() || fil_.interrompu(); });
}

// texte is taken by value, so a caller can pass masque_.texte() although masque_ is emptied first.
// The status line is cleared only when fermer returns true.
void Ecran::repondre(std::optional<std::string> texte) {
  masque_.vider();
  editeur_.commencer();
  if (question_.fermer(std::move(texte))) statut_texte_.reset();
}

reglages::Decision Ecran::demander_confirmation(const console::Question& question) {
  if (!running_.load() || ferme_.load() || fil_.interrompu()) return reglages::Decision::NON;
  // Opened before its text is queued, so the question is already there to receive an answer when
  // the prompt is drawn.
  question_.ouvrir({question, {}, false});
  const auto [colonnes, lignes] = taille(sortie_);
  // Limits the target so that the header and the choices fit in the view with it: 24 rows and a
  // banner of 6 leave 24 - 6 - 4 = 14 for the journal, hence 14 - 3 = 11 lines of target.
  const int journal = lignes -
                      static_cast<int>(cli::console::lignes_bandeau(cloud_.load(), 0, lignes).size()) -
                      LIGNES_SOUS_JOURNAL;
  const auto maximum = static_cast<std::size_t>(std::max(1, journal - LIGNES_AUTOUR_DE_LA_CIBLE));
  const auto largeur = static_cast<std::size_t>(std::max(1, colonnes - 1));
  std::string cible;
  for (const auto& ligne : lignes_cible(question, maximum, largeur))
    cible += "\n" + std::string(console::RETRAIT_CIBLE) +
             cli::console::paint(ligne.texte, ligne.omission ? console::C::DIM : console::C::ACCENT);
  ecrire("");
  ecrire(cli::console::paint("  ! " + entete_confirmation(question), console::C::RED, console::C::BOLD) +
         cible);
  if (question.fichier) {
    ecrire(cli::console::paint("  [o] oui  ·  [N]/Échap non", console::C::INK));
    statut(cli::console::paint("  ! Écrire ? [o/N]", console::C::RED, console::C::BOLD));
  } else {
    ecrire(cli::console::paint("  [o] oui  ·  [a] toujours  ·  [s] cette cmd  ·  [N]/Échap] non",
                               console::C::INK));
    statut(cli::console::paint("  ! Exécuter ? [o/a/s/N]", console::C::RED, console::C::BOLD));
  }
  // A user reading higher up would see the prompt without what it is about.
  changer([](Ecran& e) { e.contenu_.journal().suivre(); });
  const auto texte = attendre_reponse();
  // An abandoned question is a refusal, returned without writing a decision line to the journal.
  if (!texte) return reglages::Decision::NON;
  const reglages::Decision decision = decision_pour(question, reglages::interpreter_reponse(*texte));
  ecrire(cli::console::paint(message_decision(decision, question.outil), console::C::DIM));
  return decision;
}

std::optional<std::string> Ecran::demander_texte(std::string_view invite, bool masque) {
  if (!running_.load() || ferme_.load() || fil_.interrompu()) return std::nullopt;
  question_.ouvrir({std::nullopt, std::string(invite), masque});
  statut(cli::console::paint("  · Échap pour annuler", console::C::DIM));
  // Nothing typed before the question was put may become its answer; the prompt is drawn only once
  // this is applied.
  changer([](Ecran& e) {
    e.masque_.vider();
    e.editeur_.commencer();
    e.contenu_.journal().suivre();
  });
  auto texte = attendre_reponse();
  // A masked answer goes back to the caller without being echoed in the journal.
  if (texte && !masque) ecrire(cli::console::paint("  " + std::string(invite) + *texte, console::C::DIM));
  return texte;
}

void Ecran::soumettre(const std::string& texte) {
  const std::string propre = support::rogner(texte);
  if (propre.empty() || !fil_.pret()) return;
  // The whole trimmed line must match, in any case: " EXIT " quits, "exit now" is submitted.
  if (std::ranges::find(MOTS_QUITTER, support::minuscules(propre)) != MOTS_QUITTER.end()) {
    quitter();
    return;
  }
  if (ferme_.load()) return;
  contenu_.journal().suivre();
  // The echo is queued before the thread starts, so what the line writes comes after it in the
  // journal.
  ecrire("\n" + cli::console::paint("  › ", console::C::ACCENT, console::C::BOLD) +
         cli::console::paint(propre, console::C::INK));
  fil_.lancer(propre);
}

// Runs on the work thread, so the next line is queued rather than submitted here. Its closure
// tests the state again because the screen may have closed, or another line started, before it is
// applied.
void Ecran::fin_du_tour(std::optional<std::string> suivante) {
  statut(std::nullopt);
  if (!suivante || !running_.load() || ferme_.load()) return;
  changer([ligne = std::move(*suivante)](Ecran& e) {
    if (e.running_.load() && !e.ferme_.load() && !e.fil_.occupe()) e.soumettre(ligne);
  });
}

void Ecran::interrompre() {
  // Releases a work thread blocked on a question; the call below interrupts the line itself.
  question_.abandonner();
  fil_.interrompre();
}

void Ecran::quitter() {
  // The waiting line is forgotten before the interruption, or it would start as soon as the
  // current one ended.
  fil_.oublier_attente();
  interrompre();
  sortir_.store(true);
}

// Quits at once when no line runs. Otherwise the first press interrupts and a second within 1200
// ms quits: presses at 0 and 1000 ms quit, while one at 1500 ms interrupts again and opens a new
// window.
void Ecran::ctrl_c() {
  if (!fil_.occupe()) {
    quitter();
    return;
  }
  const auto maintenant = Horloge::now();
  if (dernier_ctrl_c_ && maintenant - *dernier_ctrl_c_ < FENETRE_CTRL_C) {
    quitter();
    return;
  }
  dernier_ctrl_c_ = maintenant;
  interrompre();
  ecrire(cli::console::paint("  · Ctrl-C encore pour quitter", console::C::DIM));
}

bool Ecran::basculer_action(int ligne_affichee) {
  const auto ouvert = contenu_.basculer(ligne_affichee);
  if (!ouvert) return false;
  statut_texte_ = *ouvert ? "  · Détail ouvert — recliquer pour fermer" : "  · Détail fermé";
  return true;
}

void Ecran::echap() {
  const auto question = question_.ouverte();
  if (!question)
    interrompre();
  else if (question->confirmation)
    repondre("n");
  else
    repondre(std::nullopt);
}

bool Ecran::touche_masquee(const terminal::Evenement& evenement) {
  using terminal::Touche;
  const auto question = question_.ouverte();
  if (!question || !question->masque) return false;
  // These keys go back to touche, so Escape, scrolling and the mouse work as usual during a masked
  // entry.
  switch (evenement.touche) {
    case Touche::echap:
    case Touche::souris:
    case Touche::page_haut:
    case Touche::page_bas:
      return false;
    default:
      break;
  }
  switch (masque_.traiter(evenement)) {
    case terminal::Issue::valider:
      repondre(masque_.texte());
      break;
    case terminal::Issue::interruption:
      ctrl_c();
      break;
    case terminal::Issue::fin_entree:
      repondre(std::nullopt);
      break;
    case terminal::Issue::continuer:
      // The editor receives the count alone: five characters typed show as five bullets.
      editeur_.remplacer_texte(support::repeter(PUCE_MASQUE, masque_.taille()));
      break;
  }
  return true;
}

void Ecran::touche(const terminal::Evenement& evenement) {
  using terminal::Touche;
  // Comes before any other handling, so the characters of a secret do not reach editeur_.traiter
  // below.
  if (touche_masquee(evenement)) return;
  switch (evenement.touche) {
    case Touche::entree:
      valider_saisie();
      return;
    case Touche::page_haut:
    case Touche::page_bas:
      contenu_.journal().page(evenement.touche == Touche::page_haut);
      return;
    case Touche::souris:
      souris(evenement.souris);
      return;
    case Touche::echap:
      // With no line running, Escape goes on to the editor.
      if (!fil_.occupe()) break;
      echap();
      return;
    case Touche::controle:
      if (evenement.texte == "c") {
        ctrl_c();
        return;
      }
      if (evenement.texte == "d" && editeur_.texte().empty()) {
        // Ctrl-D gives up a line asked for rather than the whole application.
        if (const auto question = question_.ouverte(); question && !question->confirmation)
          repondre(std::nullopt);
        else
          quitter();
        return;
      }
      break;
    default:
      break;
  }
  const std::string avant = editeur_.texte();
  editeur_.traiter(evenement);
  // Cleaning is tried only when the key changed the text, so cursor moves skip it.
  if (editeur_.texte() != avant) nettoyer_saisie();
}

void Ecran::nettoyer_saisie() {
  const std::string& texte = editeur_.texte();
  // find_first_of looks for either character, not the pair: each pattern needs an ESC or a [, so
  // text with neither skips the regexes. The comparison further down leaves the editor alone when
  // a [ was simply typed.
  if (texte.find_first_of("\x1b[") == std::string::npos) return;
  std::string propre = sans_rapports_souris(texte);
  if (propre != texte) editeur_.remplacer_texte(std::move(propre));
}

void Ecran::valider_saisie() {
  nettoyer_saisie();
  const std::string texte = support::rogner(editeur_.texte());
  // An open question takes the text even when it is empty, and the answer is not added to the
  // history.
  if (question_.ouverte()) {
    repondre(texte);
    return;
  }
  if (texte.empty()) return;
  editeur_.historique().ajouter(texte);
  editeur_.commencer();
  // A line running takes this one to follow it once interrupted; otherwise it runs now.
  if (fil_.mettre_en_attente(texte))
    interrompre();
  else
    soumettre(texte);
}

void Ecran::souris(const terminal::Souris& souris) {
  ecran::Journal& journal = contenu_.journal();
  if (souris.molette()) {
    // In the terminal's wheel codes the low bit tells the direction: 64 is up, 65 is down.
    journal.defiler((souris.bouton & 1) != 0 ? -ecran::Journal::PAS_MOLETTE : ecran::Journal::PAS_MOLETTE);
    return;
  }
  // A drag that merely passes over the bar does not send the journal to its end.
  if (souris.ligne == zones_.retour) {
    if (!souris.mouvement()) journal.suivre();
    return;
  }
  if (souris.ligne >= zones_.journal && souris.ligne < zones_.journal + zones_.hauteur_journal)
    souris_journal(souris);
}

void Ecran::souris_journal(const terminal::Souris& souris) {
  ecran::Journal& journal = contenu_.journal();
  // Turns a terminal row into a journal row: row 10 with the journal starting on row 6 and debut =
  // 40 gives 44.
  const int rangee = souris.ligne - zones_.journal + static_cast<int>(journal.debut());
  const auto position = journal.position(rangee, souris.colonne);
  if (!souris.relache && !souris.mouvement()) {
    // The two low bits are 0 for the left button; the other buttons, and a press that matches no
    // position, start nothing.
    if ((souris.bouton & 3) == 0 && position) journal.commencer_selection(*position);
    return;
  }
  if (!journal.glisse() || !position) return;
  // Extended before the release is handled, so the point where the button came up belongs to the
  // selection.
  journal.etendre_selection(*position);
  if (souris.relache) terminer_selection();
}

// A click first tries to open or close an action's detail, then copies the code fragment on that
// line, if any. A real selection is copied and stays highlighted.
void Ecran::terminer_selection() {
  ecran::Journal& journal = contenu_.journal();
  journal.finir_glisser();
  if (journal.clic()) {
    // Read before effacer_selection, which discards the starting point.
    const int ligne = journal.depart_selection()->ligne;
    journal.effacer_selection();
    if (basculer_action(ligne)) return;
    const std::string code = contenu_.code_du_fragment(ligne);
    if (code.empty()) return;
    copier(code);
    statut_texte_ = "  · code copié";
    return;
  }
  const std::string texte = journal.texte_selection();
  // A blank selection is dropped without touching the clipboard.
  if (support::est_blanc(texte)) {
    journal.effacer_selection();
    return;
  }
  copier(texte);
}

void Ecran::copier(const std::string& texte) {
  // Only stored here: boucle writes it with the next image, so it cannot land in the middle of a
  // drawing.
  sortie_en_attente_ += cli::console::sequence_presse_papiers(texte);
  // The programs may take up to their limit each: the screen does not wait for them.
  std::thread([texte] { cli::console::donner_aux_programmes(texte); }).detach();
}

}  // namespace velquin::cli::ecran
