/*
 * Drives a program inside tmux by running one tmux command per action and reading the screen back
 * as text. Every action goes through tmux(), which adds the window's own socket name, so windows
 * do not disturb each other or a tmux session already open. Nothing signals a screen change, so
 * the waiting methods capture the screen repeatedly until it fits.
 */
#include "commun/tmux_tests.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "commun/aides_tests.hpp"

namespace velquin::tests {

namespace {

// Each window gets a server of its own, even two in one test.
std::string nom_de_socket() {
  // The process id separates test programs running at once, the counter separates windows within
  // one.
  static std::atomic<int> numero{0};
  return "velquin-test-" + std::to_string(::getpid()) + "-" + std::to_string(numero++);
}

}  // namespace

FenetreTmux::FenetreTmux(const std::vector<std::string>& commande, const std::filesystem::path& dossier,
                         int lignes, int colonnes)
    : socket_(nom_de_socket()) {
  // The session starts detached, as the tests have no terminal to attach; the size must therefore
  // be given here.
  std::vector<std::string> argv = {
      "new-session",   "-d", "-x", std::to_string(colonnes), "-y", std::to_string(lignes), "-c",
      dossier.string()};
  argv.insert(argv.end(), commande.begin(), commande.end());
  tmux(argv);
}

FenetreTmux::~FenetreTmux() { tmux({"kill-server"}); }

void FenetreTmux::copier_sortie(const std::filesystem::path& trace) {
  // tmux hands this command to a shell, and the quotes keep a path with spaces in one piece.
  tmux({"pipe-pane", "-t", "0", "cat >> '" + trace.string() + "'"});
}

void FenetreTmux::touches(const std::vector<std::string>& noms) {
  // Without -l, tmux looks the words up as key names: Enter presses the key, whereas texte() would
  // type its five letters.
  std::vector<std::string> argv = {"send-keys", "-t", "0"};
  argv.insert(argv.end(), noms.begin(), noms.end());
  tmux(argv);
}

void FenetreTmux::texte(const std::string& litteral) { tmux({"send-keys", "-t", "0", "-l", litteral}); }

void FenetreTmux::octets(const std::string& brut) {
  std::vector<std::string> argv = {"send-keys", "-t", "0", "-H"};
  // The unsigned type matters: a negative char would be widened to ffffffe9 and cut to "ff" by the
  // buffer, instead of giving "e9".
  for (unsigned char c : brut) {
    char hexa[3];
    std::snprintf(hexa, sizeof hexa, "%02x", c);
    argv.emplace_back(hexa);
  }
  tmux(argv);
}

void FenetreTmux::clic(int ligne, int colonne) {
  // Mouse reports count from 1 and put the column first. clic(4, 9) sends 10;5, once ending in M
  // for the press and once in m for the release.
  const std::string position = std::to_string(colonne + 1) + ";" + std::to_string(ligne + 1);
  octets("\x1b[<0;" + position + "M\x1b[<0;" + position + "m");
}

std::string FenetreTmux::ecran() { return tmux({"capture-pane", "-p", "-t", "0"}); }

std::vector<std::string> FenetreTmux::lignes() {
  std::vector<std::string> lignes;
  std::istringstream flux(ecran());
  // Blank rows are kept as empty strings, so an index here is the row on the screen and can be
  // passed to clic().
  for (std::string ligne; std::getline(flux, ligne);) lignes.push_back(ligne);
  return lignes;
}

int FenetreTmux::rangee(const std::string& texte) {
  const auto vues = lignes();
  // Rows are searched one by one, so a text wrapped over two rows is not found.
  for (std::size_t i = 0; i < vues.size(); ++i)
    if (vues[i].find(texte) != std::string::npos) return static_cast<int>(i);
  return -1;
}

std::string FenetreTmux::attendre_que(const std::function<bool(const std::string&)>& montre, int secondes) {
  std::string vu;
  // Twenty tries of 50 ms make a second, and the captures add their own time. With `secondes` at 0
  // no capture is made and the result is empty.
  for (int essai = 0; essai < secondes * 20; ++essai) {
    vu = ecran();
    if (montre(vu)) return vu;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return vu;
}

std::string FenetreTmux::attendre(const std::string& attendu, int secondes) {
  return attendre_que([&](const std::string& vu) { return vu.find(attendu) != std::string::npos; }, secondes);
}

bool FenetreTmux::montre(const std::string& attendu, int secondes) {
  // attendre() also returns the last screen when time runs out, so the text has to be looked for
  // again.
  return attendre(attendu, secondes).find(attendu) != std::string::npos;
}

std::string FenetreTmux::tmux(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"tmux", "-L", socket_});
  return executer_processus(argv, {}).sortie;
}

}  // namespace velquin::tests
