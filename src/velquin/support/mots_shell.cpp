/*
 * Cuts a command line into words, and quotes a word so that cutting gives it back unchanged. One
 * reader takes a single word from a position it shares with the caller's loop, which skips the
 * blanks between words. The strict cut gives up at the first error, while the partial cut has the
 * reader carry on and also keeps each word's raw text.
 */
#include "velquin/support/mots_shell.hpp"

namespace velquin::support {

namespace {

bool est_separateur(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes above 127 fail these tests, so a word with an accented letter gets quoted.
bool reste_nu(char c) {
  const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return alnum || std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

// Reads one word starting at `pos` (not a blank) up to the next unquoted blank. `tolerant`: an
// unclosed quote runs to the end of the line and a final backslash is dropped, as for a line still
// being typed.
class LecteurMot {
 public:
  LecteurMot(std::string_view ligne, std::size_t& pos, bool tolerant = false)
      : ligne_(ligne), pos_(pos), tolerant_(tolerant) {}

  // Quoted and bare pieces run together: a'b c'"d" gives the one word ab cd. A tolerated error
  // needs no special exit, since pos_ is then already at the end of the line.
  std::optional<std::string_view> lire(std::string& mot) {
    while (pos_ < ligne_.size() && !est_separateur(ligne_[pos_])) {
      const char c = ligne_[pos_++];
      std::optional<std::string_view> erreur;
      if (c == '\'')
        erreur = simples(mot);
      else if (c == '"')
        erreur = doubles(mot);
      else if (c == '\\')
        erreur = echappe(mot);
      else
        mot.push_back(c);
      if (erreur && !tolerant_) return erreur;
    }
    return std::nullopt;
  }

 private:
  std::optional<std::string_view> simples(std::string& mot) {
    const std::size_t fin = ligne_.find('\'', pos_);
    if (fin == std::string_view::npos) {
      if (tolerant_) mot.append(ligne_.substr(pos_));
      pos_ = tolerant_ ? ligne_.size() : pos_;
      return ERREUR_GUILLEMET;
    }
    mot.append(ligne_.substr(pos_, fin - pos_));
    pos_ = fin + 1;
    return std::nullopt;
  }

  std::optional<std::string_view> doubles(std::string& mot) {
    while (pos_ < ligne_.size()) {
      const char c = ligne_[pos_++];
      if (c == '"') return std::nullopt;
      // Inside double quotes a backslash escapes only what could end or escape the quote.
      if (c == '\\' && pos_ < ligne_.size() && (ligne_[pos_] == '"' || ligne_[pos_] == '\\')) {
        mot.push_back(ligne_[pos_++]);
      } else {
        mot.push_back(c);
      }
    }
    // The characters up to the end are already in mot, which is what a tolerant reading wants.
    return ERREUR_GUILLEMET;
  }

  std::optional<std::string_view> echappe(std::string& mot) {
    if (pos_ >= ligne_.size()) return ERREUR_ECHAPPEMENT;
    mot.push_back(ligne_[pos_++]);
    return std::nullopt;
  }

  std::string_view ligne_;
  std::size_t& pos_;
  bool tolerant_;
};

}  // namespace

Decoupage decouper_mots(std::string_view ligne) {
  Decoupage decoupage;
  std::size_t pos = 0;
  while (true) {
    while (pos < ligne.size() && est_separateur(ligne[pos])) ++pos;
    if (pos == ligne.size()) return decoupage;
    std::string mot;
    if (const auto erreur = LecteurMot(ligne, pos).lire(mot)) return {{}, std::string(*erreur)};
    decoupage.mots.push_back(std::move(mot));
  }
}

DecoupagePartiel decouper_mots_partiels(std::string_view ligne) {
  DecoupagePartiel decoupage;
  std::size_t pos = 0;
  while (true) {
    const std::size_t blancs = pos;
    while (pos < ligne.size() && est_separateur(ligne[pos])) ++pos;
    if (pos == ligne.size()) {
      // Blanks skipped in this turn decide it: "ls " gives true, while an escaped final blank was
      // read as part of the word and gives false.
      decoupage.blanc_final = pos > blancs;
      return decoupage;
    }
    const std::size_t debut = pos;
    MotPartiel mot;
    (void)LecteurMot(ligne, pos, true).lire(mot.valeur);
    // For "a b with no closing quote, brut keeps the quote and valeur is a b.
    mot.brut = ligne.substr(debut, pos - debut);
    decoupage.mots.push_back(std::move(mot));
  }
}

std::string citer_mot(std::string_view mot) {
  // A bare empty word would vanish when the line is cut again.
  if (mot.empty()) return "''";
  bool nu = true;
  for (const char c : mot) nu = nu && reste_nu(c);
  if (nu) return std::string(mot);
  // it's becomes 'it'"'"'s': close the single quotes, put the quote in double quotes, open them
  // again.
  std::string cite = "'";
  for (const char c : mot) {
    if (c == '\'')
      cite += R"('"'"')";
    else
      cite.push_back(c);
  }
  return cite + "'";
}

}  // namespace velquin::support
