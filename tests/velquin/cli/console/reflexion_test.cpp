// The spinner: frames on a terminal, nothing without colours, quiet while the user types, and trace
// lines that stay whole while it draws.
#include "velquin/cli/console/reflexion.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "capture_sortie.hpp"
#include "velquin/cli/console/couleurs.hpp"
#include "velquin/cli/console/traces.hpp"

namespace velquin::cli::console {
namespace {

using namespace std::chrono_literals;
using tests::CaptureSortie;
using tests::VariableTemporaire;

const std::string EFFACER = "\r\x1b[K";

// One frame as drawn on a terminal with colours.
std::string image(std::string_view trame) {
  const Pinceau couleurs(true);
  return "\r  " + couleurs(trame, C::ACCENT) + " " + couleurs(THINKING_MSG, C::DIM, C::ITALIC);
}

// What a spinner kept for `duree` writes, with colours on or off.
std::string pendant(std::chrono::milliseconds duree, const std::optional<std::string>& no_color) {
  const VariableTemporaire variable("NO_COLOR", no_color);
  CaptureSortie terminal(CaptureSortie::Vers::terminal);
  {
    const Thinking spinner;
    std::this_thread::sleep_for(duree);
  }
  terminal.restaurer();
  return terminal.texte();
}

TEST(Reflexion, TramesPuisEffacement) {
  const std::string texte = pendant(300ms, std::nullopt);
  EXPECT_TRUE(texte.starts_with(image("⠋") + image("⠙"))) << texte;
  EXPECT_TRUE(texte.ends_with(EFFACER)) << texte;
  EXPECT_EQ(texte.find('\n'), std::string::npos);
}

TEST(Reflexion, RienSansCouleurs) { EXPECT_EQ(pendant(200ms, "1"), ""); }

// The line holds what the user is typing: the spinner neither draws on it nor erases it.
TEST(Reflexion, SilencieuxPendantLaSaisie) {
  marquer_saisie(true);
  const std::string texte = pendant(200ms, std::nullopt);
  marquer_saisie(false);
  EXPECT_EQ(texte, "");
}

TEST(ReflexionConcurrence, LignesEntieresPendantQueLeSpinnerDessine) {
  const VariableTemporaire no_color("NO_COLOR", std::nullopt);
  constexpr int FILS = 3, LIGNES = 40;
  CaptureSortie terminal(CaptureSortie::Vers::terminal);
  std::chrono::steady_clock::duration arret{};
  {
    std::optional<Thinking> spinner(std::in_place);
    {
      std::vector<std::jthread> fils;
      for (int f = 0; f < FILS; ++f) {
        fils.emplace_back([f] {
          for (int i = 0; i < LIGNES; ++i) {
            emit_line("trace " + std::to_string(f) + "-" + std::to_string(i));
            std::this_thread::sleep_for(3ms);
          }
        });
      }
    }
    const auto debut = std::chrono::steady_clock::now();
    spinner.reset();
    arret = std::chrono::steady_clock::now() - debut;
  }
  terminal.restaurer();
  const std::string texte = terminal.texte();
  for (int f = 0; f < FILS; ++f) {
    for (int i = 0; i < LIGNES; ++i) {
      const std::string ligne = EFFACER + "trace " + std::to_string(f) + "-" + std::to_string(i) + "\n";
      EXPECT_NE(texte.find(ligne), std::string::npos) << ligne;
    }
  }
  EXPECT_NE(texte.find(image("⠋")), std::string::npos);
  EXPECT_TRUE(texte.ends_with(EFFACER));
  // Stopping waits for the thread's current pause at most: within the 1 s limit.
  EXPECT_LT(arret, 1s);
}

}  // namespace
}  // namespace velquin::cli::console
