#pragma once
// A program in a tmux window, as a user at a terminal sees it: keys go in by name or as raw bytes,
// the window's text comes back as tmux shows it.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velquin::tests {

class FenetreTmux {
 public:
  // `commande` (argv) run in `dossier`, in a window of `lignes` rows and `colonnes` columns, on a tmux
  // server of its own.
  FenetreTmux(const std::vector<std::string>& commande, const std::filesystem::path& dossier, int lignes = 30,
              int colonnes = 110);
  ~FenetreTmux();
  FenetreTmux(const FenetreTmux&) = delete;
  FenetreTmux& operator=(const FenetreTmux&) = delete;

  // Everything the window's program writes from now on, appended to `trace`.
  void copier_sortie(const std::filesystem::path& trace);

  void touches(const std::vector<std::string>& noms);
  void texte(const std::string& litteral);
  // Bytes as the terminal would send them (a mouse report).
  void octets(const std::string& brut);
  // A left click at a 0-based cell.
  void clic(int ligne, int colonne);

  std::string ecran();
  std::vector<std::string> lignes();
  // The first row showing `texte`, or -1.
  int rangee(const std::string& texte);

  // The window once what it shows satisfies `montre` (at most `secondes`); what it shows otherwise.
  std::string attendre_que(const std::function<bool(const std::string&)>& montre, int secondes = 10);
  std::string attendre(const std::string& attendu, int secondes = 10);
  // Whether the window comes to show `attendu` within `secondes`.
  bool montre(const std::string& attendu, int secondes = 20);

 private:
  std::string tmux(std::vector<std::string> argv);
  std::string socket_;
};

}  // namespace velquin::tests
