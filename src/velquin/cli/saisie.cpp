#include "velquin/cli/saisie.hpp"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <memory>

#include "velquin/cli/palette/completion.hpp"
#include "velquin/cli/palette/invite.hpp"
#include "velquin/cli/palette/style.hpp"
#include "velquin/cli/terminal/boucle_ligne.hpp"
#include "velquin/cli/terminal/lecteur_touches.hpp"
#include "velquin/cli/terminal/mode_brut.hpp"
#include "velquin/support/terminal.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli {

namespace {

constexpr int PERIODE_REDESSIN_MS = 80;
constexpr std::string_view EFFACER_ETOILE = "\b \b";

bool terminaux() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

Saisie saisie_plain(const std::string& invite, interruption::LecteurLignes& simple) {
  std::cout << invite << std::flush;
  const auto ligne = simple.lire();
  if (!ligne) return {Saisie::Fin::fin_entree, {}};
  return {Saisie::Fin::texte, support::rogner(support::reparer_utf8(*ligne))};
}

// One line of standard input with the echo off when it is a terminal; read byte by byte so that
// nothing beyond the line is taken from the input.
Saisie lire_sans_echo(std::string_view invite) {
  termios sauve{};
  const bool terminal = ::tcgetattr(STDIN_FILENO, &sauve) == 0;
  if (terminal) {
    termios muet = sauve;
    muet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &muet);
  }
  std::cout << invite << std::flush;
  std::string ligne;
  char octet = 0;
  ssize_t lu = 0;
  while ((lu = ::read(STDIN_FILENO, &octet, 1)) != 0 && !(lu == 1 && octet == '\n')) {
    if (lu == 1)
      ligne.push_back(octet);
    else if (errno != EINTR)
      break;
  }
  if (terminal) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &sauve);
  std::cout << "\n" << std::flush;
  if (lu <= 0 && ligne.empty()) return {Saisie::Fin::fin_entree, {}};
  if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
  return {Saisie::Fin::texte, support::reparer_utf8(ligne)};
}

// The characters typed so far, one glyph each, echoed as stars.
class Masque {
 public:
  explicit Masque(int sortie) : sortie_(sortie) {}

  void ajouter(std::string_view texte) {
    for (std::size_t pos = 0; pos < texte.size();) {
      const std::size_t debut = pos;
      if (support::lire_point(texte, pos) < 0x20) continue;
      caracteres_.emplace_back(texte.substr(debut, pos - debut));
      support::ecrire_tout(sortie_, "*");
    }
  }
  void effacer_dernier() {
    if (caracteres_.empty()) return;
    caracteres_.pop_back();
    support::ecrire_tout(sortie_, EFFACER_ETOILE);
  }
  void effacer_tout() {
    while (!caracteres_.empty()) effacer_dernier();
  }
  bool vide() const { return caracteres_.empty(); }
  std::string texte() const {
    std::string tout;
    for (const auto& caractere : caracteres_) tout += caractere;
    return tout;
  }

 private:
  int sortie_;
  std::vector<std::string> caracteres_;
};

// What one key does to the masked entry; the end of the reading when it ends it.
std::optional<Saisie> touche_masquee(const terminal::Evenement& evenement, Masque& masque) {
  using terminal::Touche;
  switch (evenement.touche) {
    case Touche::entree:
      return Saisie{Saisie::Fin::texte, masque.texte()};
    case Touche::texte:
      masque.ajouter(evenement.texte);
      break;
    case Touche::retour_arriere:
      masque.effacer_dernier();
      break;
    case Touche::controle:
      if (evenement.texte == "c") return Saisie{Saisie::Fin::interruption, {}};
      if (evenement.texte == "d" && masque.vide()) return Saisie{Saisie::Fin::fin_entree, {}};
      if (evenement.texte == "u") masque.effacer_tout();
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace

LectureMasquee lire_masque(int entree, int sortie, std::string_view invite) {
  const terminal::ModeBrut mode(entree, sortie, false);
  if (!mode.actif()) return {};
  support::ecrire_tout(sortie, invite);
  terminal::LecteurTouches lecteur(entree);
  Masque masque(sortie);
  while (true) {
    const terminal::Lecture lu = lecteur.lire(-1);
    std::optional<Saisie> fin;
    if (lu.sorte == terminal::Lecture::Sorte::fin)
      fin = Saisie{Saisie::Fin::fin_entree, {}};
    else if (lu.sorte == terminal::Lecture::Sorte::evenement)
      fin = touche_masquee(lu.evenement, masque);
    if (fin) {
      support::ecrire_tout(sortie, "\n");
      return {true, std::move(*fin)};
    }
  }
}

Saisie read_password(std::string_view invite) {
  if (!terminaux()) return lire_sans_echo(invite);
  std::cout << std::flush;
  LectureMasquee masquee = lire_masque(STDIN_FILENO, STDOUT_FILENO, invite);
  return masquee.possible ? std::move(masquee.saisie) : lire_sans_echo(invite);
}

Saisie read_line(const commandes::Session& session) {
  static const auto editeur = std::make_unique<terminal::EditeurLigne>(palette::feuille_palette());
  const palette::SlashCompleter completer(session);
  editeur->configurer({palette::fragments_invite(session.agent.workspace.string()),
                       palette::fragments_barre(), [completer](std::string_view avant, bool explicite) {
                         return completer.get_completions(avant, explicite);
                       }});
  std::cout << std::flush;
  const terminal::LigneLue lue =
      terminal::lire_ligne_editee(*editeur, STDIN_FILENO, STDOUT_FILENO, PERIODE_REDESSIN_MS);
  switch (lue.fin) {
    case terminal::LigneLue::Fin::ligne:
      return {Saisie::Fin::texte, support::rogner(lue.ligne)};
    case terminal::LigneLue::Fin::interruption:
      return {Saisie::Fin::interruption, {}};
    default:
      return {Saisie::Fin::fin_entree, {}};
  }
}

Saisie read_input(const std::string& invite, const commandes::Session* session, bool plain,
                  interruption::LecteurLignes& simple) {
  if (plain || session == nullptr || !terminaux()) return saisie_plain(invite, simple);
  return read_line(*session);
}

}  // namespace velquin::cli
