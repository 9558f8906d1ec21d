/*
 * Builds the banner, the welcome and the prompt as strings, and prints them on standard output.
 * The line builders paint through a Pinceau, so the same code gives plain text when colours are
 * off, and values that come from outside, such as the model and the workspace, go through
 * support::assainir before they are joined in. show_banner prints the logo and frame, then the
 * welcome lines; clear_and_redraw first hands the work to an active full-screen display if there
 * is one. The prompt is only returned, never printed here.
 */
#include "velquin/cli/console/bandeau.hpp"

#include <iostream>

#include "velquin/cli/console/couleurs.hpp"
#include "velquin/cli/console/sortie_ecran.hpp"
#include "velquin/support/assainir.hpp"
#include "velquin/support/terminal.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::console {

const std::string_view BANNER =
    "\n"
    "  ██╗   ██╗ ███████╗ ██╗       ██████╗    ██╗   ██╗ ██╗ ███╗   ██╗\n"
    "  ██║   ██║ ██╔════╝ ██║      ██╔═══██╗   ██║   ██║ ██║ ████╗  ██║\n"
    "  ██║   ██║ █████╗   ██║      ██║   ██║   ██║   ██║ ██║ ██╔██╗ ██║\n"
    "  ╚██╗ ██╔╝ ██╔══╝   ██║      ██║   ██║   ██║   ██║ ██║ ██║╚██╗██║\n"
    "   ╚████╔╝  ███████╗ ███████╗ ╚██████╔██╗ ╚██████╔╝ ██║ ██║ ╚████║\n"
    "    ╚═══╝   ╚══════╝ ╚══════╝  ╚═════╝╚═╝  ╚═════╝  ╚═╝ ╚═╝  ╚═══╝\n";

namespace {

// Cells between the two vertical borders. The horizontal rules repeat "─" this many times and the
// label line is padded to the same number, so the three rows stay aligned; with the indent and the
// corners a rule takes 2 + 1 + 38 + 1 = 42 cells.
constexpr std::size_t LARGEUR_CADRE = 38;
// Both sequences are needed: the first erases the display but leaves the cursor where it was, the
// second moves it to the top left corner.
constexpr std::string_view EFFACER_ECRAN = "\x1b[2J\x1b[H";
constexpr std::string_view GAUCHE_ETIQUETTE = "  [■] Velquin  ·  ";

std::string haut_cadre() { return "  ┌" + support::repeter("─", LARGEUR_CADRE) + "┐"; }
std::string bas_cadre() { return "  └" + support::repeter("─", LARGEUR_CADRE) + "┘"; }

// Cuts BANNER into its rows, without their line feeds. The loop relies on the final line feed:
// without it find would return npos, fin + 1 would wrap to 0 and the loop would never end.
std::vector<std::string> lignes_logo() {
  std::vector<std::string> lignes;
  std::size_t debut = 1;  // past the leading line feed
  while (debut < BANNER.size()) {
    const std::size_t fin = BANNER.find('\n', debut);
    lignes.emplace_back(BANNER.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return lignes;
}

// Flushes once after the whole block, not after each line.
void imprimer(const std::vector<std::string>& lignes) {
  for (const auto& ligne : lignes) std::cout << ligne << '\n';
  std::cout << std::flush;
}

}  // namespace

std::vector<std::string> liste_modes(const Modes& modes) {
  if (modes.read_only) return {"lecture seule"};
  std::vector<std::string> liste;
  // Trimmed and lowercased before the comparison, so " Auto " gives "run:auto". A recognised mode
  // wins over confirm_run; an unknown or empty one adds a label only when confirm_run is set.
  const std::string mode = support::minuscules(support::rogner(modes.run_mode));
  if (mode == "ask" || mode == "auto" || mode == "smart")
    liste.push_back("run:" + mode);
  else if (modes.confirm_run)
    liste.emplace_back("run:ask");
  if (modes.sandbox)
    liste.push_back(modes.sandbox_backend.empty() ? "sandbox" : support::assainir(modes.sandbox_backend));
  return liste;
}

std::string ligne_etiquette(bool cloud, double phase) {
  const std::string_view etiquette = cloud ? "agent cloud" : "agent local";
  // Measured in display cells, not characters: a wide glyph must not push the right border out.
  const std::size_t largeur = largeur_visible(std::string(GAUCHE_ETIQUETTE) + std::string(etiquette));
  // The comparison comes first because the subtraction is unsigned and would wrap on a label wider
  // than the frame. With one cell per glyph, the left part takes 18 and "agent local" 11, which
  // leaves 38 - 29 = 9 spaces.
  const std::string remplissage(largeur < LARGEUR_CADRE ? LARGEUR_CADRE - largeur : 0, ' ');
  const Pinceau peindre;
  // degrade writes its sequences without asking whether colours are on, so the plain line has to
  // be returned before it is reached.
  if (!peindre.couleurs())
    return "  │" + std::string(GAUCHE_ETIQUETTE) + std::string(etiquette) + remplissage + "│";
  return peindre("  │", C::INK) + peindre(GAUCHE_ETIQUETTE, C::INK) + degrade(etiquette, phase) +
         remplissage + peindre("│", C::INK);
}

std::vector<std::string> lignes_bandeau(bool cloud, double phase, int rows) {
  const Pinceau peindre;
  std::vector<std::string> cadre = {peindre(haut_cadre(), C::INK), ligne_etiquette(cloud, phase),
                                    peindre(bas_cadre(), C::INK)};
  // The logo needs room: its 6 rows, the empty line and the 3 rows of the frame make 10 lines, or
  // 11 with the leading empty one, and show_banner prints the welcome below them.
  if (rows < 20) return cadre;
  std::vector<std::string> lignes;
  if (rows >= 28) lignes.emplace_back();
  for (const auto& ligne : lignes_logo()) {
    lignes.push_back(support::est_blanc(ligne) ? ligne : peindre(ligne, C::ACCENT, C::BOLD));
  }
  lignes.emplace_back();
  lignes.insert(lignes.end(), cadre.begin(), cadre.end());
  return lignes;
}

std::vector<std::string> lignes_accueil(const std::string& model, const std::string& workspace,
                                        const Modes& modes) {
  const Pinceau peindre;
  std::string titre =
      peindre("  [■] Velquin", C::BOLD, C::ACCENT) + peindre("  ·  " + support::assainir(model), C::DIM);
  // The separator is added together with the list, so a session without flags leaves no dangling
  // "·" after the model name.
  if (const auto liste = liste_modes(modes); !liste.empty())
    titre += peindre("  ·  " + support::joindre(liste, " · "), C::RED);
  const std::string aide = peindre("  shell ", C::DIM) + peindre("ls · cd · pwd · cat · grep …", C::INK) +
                           peindre("  |  ", C::DIM) + peindre("/cmd ", C::DIM) +
                           peindre("/ls · /find · /grep · /read · /model", C::ACCENT) +
                           peindre("  |  ", C::DIM) + peindre("↑↓ Tab", C::ACCENT) +
                           peindre(" palette  |  ", C::DIM) + peindre("quit", C::ACCENT);
  return {titre,
          peindre("  workspace → " + support::assainir(workspace), C::MUTE),
          peindre("  " + std::string(GREETING), C::INK),
          "",
          aide,
          ""};
}

std::string mini_logo(bool cloud) {
  std::string bloc = "\n";
  // The strings are temporaries, but the list holding them lives until the loop ends, so the
  // reference stays valid.
  for (const auto& ligne : {haut_cadre(), ligne_etiquette(cloud, 0.0), bas_cadre()})
    bloc.append(ligne).append("\n");
  return bloc;
}

void show_banner(const std::string& model, const std::string& workspace, bool cloud, const Modes& modes) {
  // Without colours the output may be a file or a pipe, so this function then writes no escape
  // sequence: the screen is not cleared and BANNER goes out as it stands.
  if (colors_enabled()) {
    std::cout << EFFACER_ECRAN;
    imprimer(lignes_bandeau(cloud, 0.0, support::lignes_terminal()));
  } else {
    std::cout << BANNER << '\n' << mini_logo(cloud) << '\n';
  }
  imprimer(lignes_accueil(model, workspace, modes));
}

void clear_and_redraw(const std::string& model, const std::string& workspace, bool plain, bool cloud,
                      const Modes& modes) {
  // An active full-screen display redraws itself. The return matters: writing to std::cout as well
  // would put text over what it has drawn.
  if (const auto ecran = ecran_actif()) {
    ecran->reafficher(model, workspace, cloud);
    return;
  }
  if (!plain && colors_enabled()) {
    show_banner(model, workspace, cloud, modes);
    return;
  }
  // The plain form packs the model, "cloud" or "local" and the flags into one header line, for
  // example "Velquin — MODEL (local · run:ask)", with the workspace below it.
  const auto liste = liste_modes(modes);
  const std::string extra = liste.empty() ? "" : " · " + support::joindre(liste, " · ");
  std::cout << EFFACER_ECRAN << "Velquin — " << support::assainir(model) << " ("
            << (cloud ? "cloud" : "local") << extra << ")\nworkspace: " << support::assainir(workspace)
            << "\n\n"
            << std::flush;
}

void show_banner_compact(const Modes& modes) {
  const Pinceau peindre;
  std::string ligne = peindre("[■] Velquin", C::ACCENT, C::BOLD);
  if (const auto liste = liste_modes(modes); !liste.empty())
    ligne += peindre(" · " + support::joindre(liste, " · "), C::RED);
  std::cout << ligne << '\n' << std::flush;
}

std::string prompt(const std::string& workspace) {
  const Pinceau peindre;
  std::string texte = peindre("Velquin", C::ACCENT, C::BOLD) + " " + peindre("›", C::ACCENT);
  // The last space stays outside the painted pieces, so what the user types starts after a RESET.
  if (workspace.empty()) return texte + " ";
  return texte + " " + peindre(support::assainir(workspace), C::MUTE) + " " + peindre("$", C::ACCENT) + " ";
}

}  // namespace velquin::cli::console
