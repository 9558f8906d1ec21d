/*
 * Takes the window size from the kernel, then from an environment variable, then from the caller's
 * default, with 0 meaning unknown between these steps. Character widths come from utf8proc once
 * invalid, unassigned and control code points are set aside.
 */
#include "velquin/support/terminal.hpp"

#include <sys/ioctl.h>
#include <unistd.h>
#include <utf8proc.h>

#include <cstdlib>
#include <string>

namespace velquin::support {

namespace {

int variable_positive(const char* nom) {
  const char* valeur = std::getenv(nom);
  if (valeur == nullptr) return 0;
  try {
    // Reads the leading number, so "120x" gives 120; text without one, or a number too large for
    // int, throws and becomes 0.
    const int n = std::stoi(valeur);
    return n > 0 ? n : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// One dimension of the window; 0 when it cannot be read (not a terminal, or a terminal that reports 0).
int dimension(bool colonnes) {
  winsize taille{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &taille) != 0) return 0;
  return colonnes ? taille.ws_col : taille.ws_row;
}

int taille(bool colonnes, const char* variable, int defaut) {
  if (const int n = dimension(colonnes); n > 0) return n;
  if (const int n = variable_positive(variable); n > 0) return n;
  return defaut;
}

}  // namespace

bool sortie_est_terminal() { return isatty(STDOUT_FILENO) == 1; }

bool erreur_est_terminal() { return isatty(STDERR_FILENO) == 1; }

int colonnes_terminal(int defaut) { return taille(true, "COLUMNS", defaut); }

int lignes_terminal(int defaut) { return taille(false, "LINES", defaut); }

int largeur_affichage(char32_t c) {
  const auto point = static_cast<utf8proc_int32_t>(c);
  if (!utf8proc_codepoint_valid(point)) return 1;
  const auto categorie = utf8proc_category(point);
  // utf8proc gives controls such as a tab a width of 0, so they are caught first.
  if (categorie == UTF8PROC_CATEGORY_CN || categorie == UTF8PROC_CATEGORY_CC) return 1;
  return utf8proc_charwidth(point);
}

}  // namespace velquin::support
