// The banner: logo, frame and label, welcome lines, modes, compact banner and prompt.
#include "velquin/cli/console/bandeau.hpp"

#include <gtest/gtest.h>

#include "capture_sortie.hpp"
#include "velquin/cli/console/couleurs.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::console {
namespace {

using tests::CaptureSortie;
using tests::VariableTemporaire;

std::vector<std::string> lignes_sans_couleurs(const std::vector<std::string>& lignes) {
  std::vector<std::string> sortie;
  for (const auto& ligne : lignes) sortie.push_back(console::sans_couleurs(ligne));
  return sortie;
}

// Two spaces, a corner, 38 strokes and a corner make 42 columns, the width checked again for the
// coloured label.
const std::string HAUT = "  ┌──────────────────────────────────────┐";
const std::string ETIQUETTE_LOCALE = "  │  [■] Velquin  ·  agent local         │";
const std::string BAS = "  └──────────────────────────────────────┘";
// In order: read-only, confirmation asked, run mode, sandbox on, sandbox name. ListeDesModes below
// shows what each one contributes.
const Modes LECTURE_SEULE{true, false, "", false, ""};

TEST(Bandeau, LogoEnSixRangees) {
  // Must stop the test on failure: the loop below relies on the final newline. Without it, find
  // would return npos, npos + 1 would wrap to 0 and the loop would start again without end.
  ASSERT_TRUE(BANNER.starts_with("\n") && BANNER.ends_with("\n"));
  std::vector<std::string> rangees;
  // Starts at 1 to skip the opening newline, which would otherwise count as an empty seventh row.
  for (std::size_t debut = 1; debut < BANNER.size();) {
    const std::size_t fin = BANNER.find('\n', debut);
    rangees.emplace_back(BANNER.substr(debut, fin - debut));
    debut = fin + 1;
  }
  ASSERT_EQ(rangees.size(), 6u);
  for (const auto& rangee : rangees) {
    EXPECT_TRUE(rangee.starts_with("  ")) << rangee;
    // Faces in full blocks, shadow and outline in double lines, nothing else.
    for (std::size_t pos = 0; pos < rangee.size();) {
      // Reads one whole code point and moves pos past it. The drawing characters take several
      // bytes in UTF-8, so a byte by byte comparison would not work.
      const char32_t c = support::lire_point(rangee, pos);
      EXPECT_NE(std::u32string_view(U" █╗╔╝╚═║").find(c), std::u32string_view::npos) << rangee;
    }
  }
}

TEST(Bandeau, NombreDeLignesSelonLaHauteur) {
  // Without colours the lines can be compared with the plain constants.
  const VariableTemporaire no_color("NO_COLOR", "1");
  struct Cas {
    int rangees;
    std::size_t lignes;
  };
  // Each pair sits on a threshold. Below 20 rows only the 3 frame lines remain; from 20 to 27 the
  // 6 logo rows and a blank line are added, making 10; from 28 on a leading blank line makes 11.
  for (const Cas c : {Cas{5, 3}, Cas{19, 3}, Cas{20, 10}, Cas{27, 10}, Cas{28, 11}, Cas{60, 11}}) {
    const auto lignes = lignes_bandeau(false, 0.0, c.rangees);
    ASSERT_EQ(lignes.size(), c.lignes) << c.rangees;
    EXPECT_EQ(std::vector<std::string>(lignes.end() - 3, lignes.end()),
              (std::vector<std::string>{HAUT, ETIQUETTE_LOCALE, BAS}))
        << c.rangees;
    if (c.lignes == 11) {
      EXPECT_EQ(lignes[0], "");
    }
    // The fourth line from the end is the blank one between logo and frame, present in both forms
    // that have a logo.
    if (c.lignes >= 10) {
      EXPECT_EQ(lignes[lignes.size() - 4], "");
    }
  }
  // At 10 rows only the frame is left, so index 1 is the label.
  EXPECT_EQ(lignes_bandeau(true, 0.0, 10)[1], "  │  [■] Velquin  ·  agent cloud         │");
}

TEST(Bandeau, EnCouleursLeCadreGardeSaLargeur) {
  const VariableTemporaire no_color("NO_COLOR", std::nullopt);
  // A pseudo-terminal is needed as well as an unset NO_COLOR. Both coloured results are computed
  // before the stream is put back.
  CaptureSortie terminal(CaptureSortie::Vers::terminal);
  const auto lignes = lignes_bandeau(false, 0.37, 30);
  const std::string etiquette = ligne_etiquette(true, 0.0);
  terminal.restaurer();
  ASSERT_EQ(lignes.size(), 11u);
  // With 30 rows the banner has 11 lines: blank at 0, logo from 1 to 6, blank at 7, then the frame
  // from 8 to 10.
  for (std::size_t i = 1; i <= 6; ++i) {
    EXPECT_TRUE(lignes[i].starts_with(std::string(C::ACCENT) + std::string(C::BOLD) + "  ")) << i;
  }
  EXPECT_EQ(lignes[8], std::string(C::INK) + HAUT + std::string(C::RESET));
  EXPECT_EQ(console::sans_couleurs(lignes[9]), ETIQUETTE_LOCALE);
  // The width is counted without the colour codes and must equal that of the plain frame, or the
  // right border would no longer line up.
  EXPECT_EQ(largeur_visible(lignes[9]), 42u);
  // The label itself carries the gradient: one colour per character, red first at phase 0.
  EXPECT_NE(etiquette.find("\x1b[38;2;255;38;38ma\x1b[38;2;255;142;38mg"), std::string::npos) << etiquette;
}

TEST(Bandeau, ListeDesModes) {
  struct Cas {
    Modes modes;
    std::vector<std::string> liste;
  };
  // Read-only hides everything else. The run mode is trimmed and put in lower case; an unknown one
  // such as jamais gives nothing, unless confirmation is on, which then gives run:ask. A sandbox
  // shows its name, or the word sandbox when it has none.
  const Cas cas[] = {
      {{true, true, "auto", true, "bwrap"}, {"lecture seule"}},
      {{false, true, "", false, ""}, {"run:ask"}},
      {{false, false, "  SMART ", false, ""}, {"run:smart"}},
      {{false, false, "jamais", false, ""}, {}},
      {{false, true, "jamais", false, ""}, {"run:ask"}},
      {{false, false, "auto", true, ""}, {"run:auto", "sandbox"}},
      {{false, true, "ask", true, "docker"}, {"run:ask", "docker"}},
  };
  for (const auto& c : cas) EXPECT_EQ(liste_modes(c.modes), c.liste) << c.modes.run_mode;
}

TEST(Bandeau, AccueilSansCouleurs) {
  const VariableTemporaire no_color("NO_COLOR", "1");
  EXPECT_EQ(
      lignes_accueil("ministral-3:3b", "/home/u/proj", {false, true, "smart", true, "bwrap"}),
      (std::vector<std::string>{
          "  [■] Velquin  ·  ministral-3:3b  ·  run:smart · bwrap",
          "  workspace → /home/u/proj",
          "  Velquin en ligne — prêt à explorer ton workspace.",
          "",
          std::string(
              "  shell ls · cd · pwd · cat · grep …  |  /cmd /ls · /find · /grep · /read · /model  |  ↑↓ ") +
              "Tab palette  |  quit",
          "",
      }));
  // With the modes left out, the first line ends after the model, with no trailing separator.
  EXPECT_EQ(lignes_accueil("m", "/w")[0], "  [■] Velquin  ·  m");
}

TEST(Bandeau, AccueilEnCouleurs) {
  const VariableTemporaire no_color("NO_COLOR", std::nullopt);
  CaptureSortie terminal(CaptureSortie::Vers::terminal);
  const auto lignes = lignes_accueil("m", "/w", LECTURE_SEULE);
  terminal.restaurer();
  const std::string R(C::RESET);
  // Each segment closes its own colour, so the red of the read-only mention cannot spread into the
  // lines below.
  EXPECT_EQ(lignes[0], std::string(C::BOLD) + std::string(C::ACCENT) + "  [■] Velquin" + R +
                           std::string(C::DIM) + "  ·  m" + R + std::string(C::RED) + "  ·  lecture seule" +
                           R);
  EXPECT_EQ(lignes[1], std::string(C::MUTE) + "  workspace → /w" + R);
  EXPECT_EQ(lignes_sans_couleurs(lignes)[2], "  Velquin en ligne — prêt à explorer ton workspace.");
  // A blank line carries no colour code at all.
  EXPECT_EQ(lignes[3], "");
}

TEST(Bandeau, InviteEtBandeauCompact) {
  const VariableTemporaire no_color("NO_COLOR", "1");
  EXPECT_EQ(prompt(), "Velquin › ");
  EXPECT_EQ(prompt("/home/u/proj"), "Velquin › /home/u/proj $ ");

  // Output goes to a file here, and the compact banner is still written in full, one line per
  // call.
  CaptureSortie fichier(CaptureSortie::Vers::fichier);
  show_banner_compact({false, true, "smart", false, ""});
  show_banner_compact(LECTURE_SEULE);
  show_banner_compact({false, false, "", false, ""});
  fichier.restaurer();
  EXPECT_EQ(fichier.texte(), "[■] Velquin · run:smart\n[■] Velquin · lecture seule\n[■] Velquin\n");
}

TEST(Bandeau, AfficheSansCouleursPuisEnCouleurs) {
  const Modes modes{false, false, "auto", false, ""};
  {
    // Any value counts, not just 1. The output is still a terminal, so the absence of escapes
    // below comes from this variable alone.
    const VariableTemporaire no_color("NO_COLOR", "oui");
    CaptureSortie terminal(CaptureSortie::Vers::terminal);
    show_banner("m", "/w", false, modes);
    terminal.restaurer();
    const std::string attendu = std::string(BANNER) + "\n\n" + HAUT + "\n" + ETIQUETTE_LOCALE + "\n" + BAS +
                                "\n\n" + "  [■] Velquin  ·  m  ·  run:auto\n";
    // Only the start is compared; the rest of the welcome text has its own test.
    EXPECT_EQ(terminal.texte().substr(0, attendu.size()), attendu);
    EXPECT_EQ(terminal.texte().find('\x1b'), std::string::npos);
  }
  const VariableTemporaire no_color("NO_COLOR", std::nullopt);
  // At 24 rows the banner has no leading blank line, so the logo must follow the clearing sequence
  // directly. Unlike the plain version above, the coloured one clears the screen first.
  CaptureSortie terminal(CaptureSortie::Vers::terminal, STDOUT_FILENO, 100, 24);
  show_banner("m", "/w", true, modes);
  terminal.restaurer();
  const std::string texte = terminal.texte();
  EXPECT_TRUE(texte.starts_with("\x1b[2J\x1b[H" + std::string(C::ACCENT) + std::string(C::BOLD) + "  ██╗"))
      << texte;
  // The welcome line follows the frame at once, where the plain output leaves a blank line between
  // them.
  EXPECT_NE(console::sans_couleurs(texte).find("  │  [■] Velquin  ·  agent cloud         │\n" + BAS +
                                               "\n  [■] Velquin"),
            std::string::npos);
}

TEST(Bandeau, EffacerEtRedessiner) {
  const Modes modes{false, true, "ask", true, ""};
  {
    // Even on a terminal with colours allowed, the redraw adds no colour code: clearing the screen
    // is its only escape sequence.
    const VariableTemporaire no_color("NO_COLOR", std::nullopt);
    CaptureSortie terminal(CaptureSortie::Vers::terminal);
    clear_and_redraw("m", "/w", true, true, modes);
    terminal.restaurer();
    EXPECT_EQ(terminal.texte(), "\x1b[2J\x1b[HVelquin — m (cloud · run:ask · sandbox)\nworkspace: /w\n\n");
  }
  CaptureSortie fichier(CaptureSortie::Vers::fichier);
  clear_and_redraw("m", "/w", false, false, LECTURE_SEULE);
  fichier.restaurer();
  // The clearing sequence is written to a file too, so this output is not filtered by the kind of
  // stream.
  EXPECT_EQ(fichier.texte(), "\x1b[2J\x1b[HVelquin — m (local · lecture seule)\nworkspace: /w\n\n");
}

}  // namespace
}  // namespace velquin::cli::console
