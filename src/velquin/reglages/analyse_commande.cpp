/*
 * Reads a shell line into simple commands and judges whether one of them is risky, such as a
 * forced rm or a shell fed by a pipe. LecteurShell does the reading; the readers it creates for
 * substitutions and here-document bodies fill the same AnalyseCommande, so a command inside $(…)
 * is listed beside the outer ones. mots_risques() judges by command name and recurses through
 * wrappers such as env, while the text of sh -c goes back through ligne_risquee(). A word has two
 * forms: `brut`, as written, decides syntax, and `texte`, with quotes resolved, decides names and
 * options.
 */
#include "velquin/reglages/analyse_commande.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <span>

#include "velquin/reglages/run_policy.hpp"
#include "velquin/support/regex.hpp"

namespace velquin::reglages {

namespace {

// Substitutions nested deeper than this are not read (the reader recurses into each): the line is
// then marked trop_imbriquee, which judges it risky.
constexpr int PROFONDEUR_MAX = 64;

bool est_blanc(char c) { return c == ' ' || c == '\t'; }

// "<" and ">" are left out because lire_mot() tests them itself: "<(" belongs to a word, a lone
// "<" ends it.
bool fin_de_mot(char c) {
  return est_blanc(c) || c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' || c == ')';
}

// The cast is needed because std::isalnum() is undefined for negative values, which bytes of UTF-8
// text can have. NUL is no name character, so loops over car() stop at the end of the text.
bool est_nom(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

template <typename Liste>
bool parmi(std::string_view mot, const Liste& liste) {
  return std::find(std::begin(liste), std::end(liste), mot) != std::end(liste);
}

// Words that open or close a compound command where a command name would stand: what follows them
// is the command.
constexpr std::array<std::string_view, 11> MOTS_RESERVES = {"if",   "then",  "else",  "elif", "fi", "do",
                                                            "done", "while", "until", "esac", "!"};

// "2>", "{fd}>": the word before a redirection that names its descriptor.
bool est_descripteur(std::string_view brut) {
  if (!brut.empty() && std::all_of(brut.begin(), brut.end(),
                                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
    return true;
  return brut.size() > 2 && brut.front() == '{' && brut.back() == '}' &&
         std::all_of(brut.begin() + 1, brut.end() - 1, est_nom);
}

// Reads one stretch of shell text. Substitutions are read by a reader of their own, which adds the
// commands it finds to the same analysis.
class LecteurShell {
 public:
  // The reader keeps only a view, so the text must outlive it; the local strings handed to nested
  // readers do.
  LecteurShell(std::string_view texte, AnalyseCommande& analyse, int profondeur)
      : t_(texte), analyse_(analyse), profondeur_(profondeur) {}

  // Reads to the end, or to the ")" that closes a substitution when `substitution`; gives how far
  // it read.
  std::size_t lire(bool substitution) {
    // Separators are tried first, then redirections, operators and words. Each branch moves pos_
    // forward, which is what ends the loop.
    while (pos_ < t_.size()) {
      if (lire_separateur(substitution)) {
        if (ferme_) return pos_;
        continue;
      }
      // "&>" redirects, where "&" alone ends a command.
      const bool redirection =
          (car() == '&' && car(1) == '>') || ((car() == '<' || car() == '>') && car(1) != '(');
      if (redirection) {
        lire_redirection();
      } else if (!lire_operateur()) {
        lire_mot_de_commande();
      }
    }
    // The last command has no separator after it, so it is filed here.
    terminer(false);
    if (substitution) analyse_.composee = true;  // left open
    return pos_;
  }

  // The body of a here-document whose delimiter is not quoted: text, in which substitutions run.
  void lire_corps() {
    // The word is thrown away: only the commands that substitutions add to the analysis matter.
    MotCommande jetable;
    lire_doubles(jetable, /*guillemet=*/false);
  }

 private:
  struct DocumentEnAttente {
    std::string delimiteur;
    bool tabulations = false;  // <<-: leading tabs of the body's lines are dropped
    bool cite = false;         // nothing in the body is expanded
  };

  // Past the end this gives NUL, which is no syntax character, so looking ahead needs no bounds
  // check at the call sites.
  char car(std::size_t decalage = 0) const {
    return pos_ + decalage < t_.size() ? t_[pos_ + decalage] : '\0';
  }

  bool dans_groupe_alimente() const { return !groupes_.empty() && groupes_.back(); }

  // Blanks, newlines, comments and parentheses; sets ferme_ at the ")" that ends a substitution.
  bool lire_separateur(bool substitution) {
    const char c = car();
    if (est_blanc(c)) {
      ++pos_;
    } else if (c == '\\' && car(1) == '\n') {
      pos_ += 2;  // the line goes on
    } else if (c == '\n') {
      ++pos_;
      // After "|", "&&"… the command goes on past the newline.
      if (!vide()) terminer(false);
      // The bodies begin right after this newline and must be consumed now, or their lines would
      // be read as commands.
      lire_documents();
    } else if (c == '#') {
      while (pos_ < t_.size() && t_[pos_] != '\n') ++pos_;
    } else if (c == '(') {
      ++pos_;
      ouvrir_groupe();
    } else if (c == ')') {
      ++pos_;
      // Comes before the pop, so that the last command of a group still counts as fed when a pipe
      // feeds the group.
      terminer(false);
      analyse_.composee = true;
      // An open group takes the ")" first; only with none open does it close the substitution. In
      // "$( (a) b )" the first ")" ends the subshell and the second ends the reading.
      if (!groupes_.empty()) {
        groupes_.pop_back();
      } else if (substitution) {
        ferme_ = true;
      }  // else a case pattern's ")"
    } else {
      return false;
    }
    return true;
  }

  bool lire_operateur() {
    const char c = car();
    if (c != ';' && c != '&' && c != '|') return false;
    const char suivant = car(1);
    bool tube = false;
    // "|" and "|&" feed the next command, while "||" only chains it and falls to the other branch.
    if (c == '|' && suivant != '|') {
      tube = true;
      pos_ += suivant == '&' ? 2 : 1;
    } else {
      pos_ += (suivant == c || (c == ';' && suivant == '&')) ? 2 : 1;
      if (c == ';' && car() == '&') ++pos_;  // ";;&"
    }
    // ";" does not mark the line by itself: analyser_commande() does so by counting, so "ls;" with
    // nothing after it stays a simple command.
    if (c != ';') analyse_.composee = true;
    terminer(tube);
    return true;
  }

  void ouvrir_groupe() {
    // Words standing before the parenthesis, such as the name in "f() {", are filed as a command
    // of their own.
    if (!vide()) terminer(false);
    // A group inside a fed group is fed as well, so the top of the stack is enough for
    // dans_groupe_alimente(). In "x | ( (sh) )" both entries are true.
    groupes_.push_back(alimentee_suivante_ || dans_groupe_alimente());
    alimentee_suivante_ = false;
    analyse_.composee = true;
  }

  bool vide() const { return courante_.mots.empty() && courante_.redirections.empty(); }

  // Files the current command; `par_tube` concerns the one after it. In "curl u | sh", curl is
  // filed with `alimentee` false, the flag is then set, and sh is filed with it true.
  void terminer(bool par_tube) {
    if (!vide()) {
      courante_.alimentee = alimentee_suivante_ || dans_groupe_alimente();
      analyse_.commandes.push_back(std::move(courante_));
    }
    courante_ = {};
    alimentee_suivante_ = par_tube;
  }

  void lire_mot_de_commande() {
    MotCommande mot = lire_mot();
    // A descriptor must touch its redirection: in "2>err" the 2 is dropped, while in "echo 2 >err"
    // a blank follows it and it stays an argument.
    if ((car() == '<' || car() == '>') && car(1) != '(' && est_descripteur(mot.brut)) {
      lire_redirection();
      return;
    }
    // Braces and reserved words count only where a command would start, and only unquoted, hence
    // `brut`. "do rm x" gives the command "rm x", while "echo done" keeps "done" as an argument.
    if (vide() && mot.brut == "{") {
      ouvrir_groupe();
    } else if (vide() && mot.brut == "}") {
      terminer(false);
      if (!groupes_.empty()) groupes_.pop_back();
    } else if (!(vide() && parmi(mot.brut, MOTS_RESERVES))) {
      courante_.mots.push_back(std::move(mot));
    }
  }

  // Takes the longest operator, so that "<<-", "<<<" and "&>>" are not cut short with their last
  // character left to start the target. The caller has checked that a redirection stands here.
  std::string lire_operateur_redirection() {
    const std::size_t debut = pos_;
    if (car() == '&') {
      pos_ += 2;
      if (car() == '>') ++pos_;
    } else if (car() == '<') {
      ++pos_;
      if (car() == '<') {
        ++pos_;
        if (car() == '<' || car() == '-') ++pos_;
      } else if (car() == '>' || car() == '&') {
        ++pos_;
      }
    } else {
      ++pos_;
      if (car() == '>' || car() == '|' || car() == '&') ++pos_;
    }
    return std::string(t_.substr(debut, pos_ - debut));
  }

  void lire_redirection() {
    Redirection redirection{lire_operateur_redirection(), {}};
    while (est_blanc(car())) ++pos_;
    redirection.cible = lire_mot();
    analyse_.composee = true;
    if (redirection.operateur == "<<" || redirection.operateur == "<<-") {
      // Quoting any part of the delimiter makes the body literal. The lines are compared with
      // `texte`, where the quotes are gone: <<'EOF' ends at EOF.
      const bool cite = redirection.cible.brut.find_first_of("'\"\\") != std::string::npos;
      documents_.push_back({redirection.cible.texte, redirection.operateur == "<<-", cite});
    }
    courante_.redirections.push_back(std::move(redirection));
  }

  // Here-documents start on the line after their operator; each runs to its delimiter line.
  void lire_documents() {
    // Bodies follow one another in the order of their operators: "cat <<A <<B" has A's body first.
    for (const auto& document : documents_) {
      std::string corps;
      while (pos_ < t_.size()) {
        std::size_t fin = t_.find('\n', pos_);
        if (fin == std::string_view::npos) fin = t_.size();
        std::string_view ligne = t_.substr(pos_, fin - pos_);
        pos_ = std::min(fin + 1, t_.size());
        // A line made of tabs alone gives npos, which min() turns into the line's whole length.
        if (document.tabulations) ligne.remove_prefix(std::min(ligne.find_first_not_of('\t'), ligne.size()));
        if (ligne == document.delimiteur) break;
        corps.append(ligne).push_back('\n');
      }
      // Only substitutions are looked for in the body. A shell that would run the body as a script
      // is caught by coquille_risquee() through the "<<" operator.
      if (!document.cite) LecteurShell(corps, analyse_, profondeur_).lire_corps();
    }
    documents_.clear();
  }

  // Pieces that touch form one word whatever their quoting: r"m" has the `brut` r"m" and the
  // `texte` rm, so quoting a command's name does not hide it from mots_risques().
  MotCommande lire_mot() {
    MotCommande mot;
    const std::size_t debut = pos_;
    while (pos_ < t_.size()) {
      const char c = car();
      if (c == '<' || c == '>') {
        if (car(1) != '(') break;
        lire_sous_commande(mot, 2);  // <(…), >(…)
      } else if (fin_de_mot(c)) {
        break;
      } else if (c == '\'') {
        lire_simples(mot);
      } else if (c == '"') {
        ++pos_;
        lire_doubles(mot, /*guillemet=*/true);
      } else if (c == '\\') {
        lire_echappe(mot);
      } else if (c == '$') {
        lire_dollar(mot, /*entre_doubles=*/false);
      } else if (c == '`') {
        lire_accents(mot);
      } else {
        mot.texte.push_back(c);
        ++pos_;
      }
    }
    mot.brut = t_.substr(debut, pos_ - debut);
    return mot;
  }

  void lire_simples(MotCommande& mot) {
    // No escape exists between single quotes, so the next quote always closes; without one, the
    // rest of the text belongs to the word.
    const std::size_t fin = t_.find('\'', pos_ + 1);
    const std::size_t arret = fin == std::string_view::npos ? t_.size() : fin;
    mot.texte.append(t_.substr(pos_ + 1, arret - pos_ - 1));
    if (fin == std::string_view::npos) analyse_.composee = true;
    pos_ = std::min(arret + 1, t_.size());
  }

  void lire_echappe(MotCommande& mot) {
    ++pos_;
    if (pos_ >= t_.size()) return;
    if (t_[pos_] != '\n') mot.texte.push_back(t_[pos_]);  // backslash-newline joins the lines
    ++pos_;
  }

  // Inside double quotes (or a here-document's body, `guillemet` false) a backslash escapes only
  // what could end the quote, expand, or join lines.
  void lire_doubles(MotCommande& mot, bool guillemet) {
    while (pos_ < t_.size()) {
      const char c = car();
      if (c == '"' && guillemet) {
        ++pos_;
        return;
      }
      // Before any other character the backslash stays in the text, so "\d" between double quotes
      // keeps both characters.
      if (c == '\\' && std::string_view("$`\"\\\n").find(car(1)) != std::string_view::npos) {
        if (car(1) != '\n') mot.texte.push_back(car(1));
        pos_ += 2;
      } else if (c == '$') {
        lire_dollar(mot, /*entre_doubles=*/true);
      } else if (c == '`') {
        lire_accents(mot);
      } else {
        mot.texte.push_back(c);
        ++pos_;
      }
    }
    if (guillemet) analyse_.composee = true;  // left open
  }

  // Called with pos_ on the dollar. $'…' and $"…" are special only outside double quotes, which
  // `entre_doubles` tells.
  void lire_dollar(MotCommande& mot, bool entre_doubles) {
    const char suivant = car(1);
    if (suivant == '(') {
      lire_sous_commande(mot, 2);
    } else if (suivant == '{') {
      lire_parametre(mot);
    } else if (suivant == '\'' && !entre_doubles) {
      pos_ += 2;
      lire_ansi(mot);
    } else if (suivant == '"' && !entre_doubles) {
      ++pos_;  // $"…" reads as "…"
    } else if (est_nom(suivant) || std::string_view("@*#?$!-").find(suivant) != std::string_view::npos) {
      const std::size_t debut = pos_++;
      // Digits and special parameters are one character long: "$10" is $1 followed by a literal 0.
      // A name runs on as far as it can.
      if (std::isdigit(static_cast<unsigned char>(suivant)) != 0 || !est_nom(suivant)) {
        ++pos_;
      } else {
        while (est_nom(car())) ++pos_;
      }
      mot.texte.append(t_.substr(debut, pos_ - debut));
      // The value is known only when the shell runs, so the text keeps the expansion as written.
      // The flag makes nom_indecidable() answer true if this word is the command's name.
      mot.developpe = true;
    } else {
      mot.texte.push_back('$');  // a lone dollar is itself
      ++pos_;
    }
  }

  // ${…}, which may hold quotes and substitutions of its own.
  void lire_parametre(MotCommande& mot) {
    const std::size_t debut = pos_;
    pos_ += 2;
    // Reading the inside as a word finds the right "}", past quoted or nested ones, and detects
    // substitutions. Its text is dropped: the outer word gets the expansion as written.
    MotCommande interieur;
    while (pos_ < t_.size() && car() != '}') {
      const char c = car();
      if (c == '\'') {
        lire_simples(interieur);
      } else if (c == '"') {
        ++pos_;
        lire_doubles(interieur, /*guillemet=*/true);
      } else if (c == '\\') {
        lire_echappe(interieur);
      } else if (c == '$') {
        lire_dollar(interieur, /*entre_doubles=*/false);
      } else if (c == '`') {
        lire_accents(interieur);
      } else {
        ++pos_;
      }
    }
    if (pos_ < t_.size()) ++pos_;
    mot.texte.append(t_.substr(debut, pos_ - debut));
    mot.developpe = true;
    mot.substitution = mot.substitution || interieur.substitution;
  }

  // $'…', whose escapes give the bytes the command will see.
  void lire_ansi(MotCommande& mot) {
    while (pos_ < t_.size() && car() != '\'') {
      const char c = t_[pos_++];
      if (c != '\\' || pos_ >= t_.size()) {
        mot.texte.push_back(c);
        continue;
      }
      const char e = t_[pos_++];
      // The two strings go in pairs: the letter at position i of DE stands for the byte at
      // position i of VERS, so they must keep the same length and order.
      static constexpr std::string_view DE = "abefnrtv\\'\"?E";
      static constexpr std::string_view VERS = "\a\b\x1b\f\n\r\t\v\\'\"?\x1b";
      if (const auto i = DE.find(e); i != std::string_view::npos) {
        mot.texte.push_back(VERS[i]);
      } else if (e == 'x' || (e >= '0' && e <= '7')) {
        // At most two hexadecimal digits are read, or three octal ones counting `e` itself. Both
        // $'\x72\x6d' and $'\162\155' give "rm".
        const bool hexa = e == 'x';
        std::string chiffres = hexa ? "" : std::string(1, e);
        const std::string_view admis = hexa ? "0123456789abcdefABCDEF" : "01234567";
        while (chiffres.size() < (hexa ? 2U : 3U) && admis.find(car()) != std::string_view::npos &&
               car() != '\0')
          chiffres.push_back(t_[pos_++]);
        if (!chiffres.empty())
          mot.texte.push_back(static_cast<char>(std::stoi(chiffres, nullptr, hexa ? 16 : 8)));
      } else {
        mot.texte.append({'\\', e});  // \u, \U, \c…: not worked out, so the word is not judged
        mot.developpe = true;
      }
    }
    if (pos_ >= t_.size()) analyse_.composee = true;
    pos_ = std::min(pos_ + 1, t_.size());
  }

  // `ouverture` is the length of the opening mark. The substitution's text stays in the word as
  // written, while its commands go to the analysis.
  void lire_sous_commande(MotCommande& mot, std::size_t ouverture) {
    const std::size_t debut = pos_;
    pos_ += ouverture;
    if (profondeur_ >= PROFONDEUR_MAX) {
      analyse_.trop_imbriquee = true;
      // The rest is left unread: ligne_risquee() answers true on trop_imbriquee, whatever else was
      // found.
      pos_ = t_.size();
    } else {
      // Only reading the commands tells which ")" closes, as others may stand in quotes or groups.
      // The inner reader therefore gets all the remaining text, and lire() returns the length
      // consumed, closing ")" included.
      pos_ += LecteurShell(t_.substr(pos_), analyse_, profondeur_ + 1).lire(/*substitution=*/true);
    }
    mot.texte.append(t_.substr(debut, pos_ - debut));
    mot.developpe = mot.substitution = analyse_.composee = true;
  }

  // Backquotes nest only through escapes, so the end is found first, one level of backslashes is
  // removed, and the result is read as a text of its own. An inner \` thus opens a substitution
  // one level deeper.
  void lire_accents(MotCommande& mot) {
    const std::size_t debut = pos_++;
    std::string contenu;
    while (pos_ < t_.size() && car() != '`') {
      if (car() == '\\' && std::string_view("`\\$").find(car(1)) != std::string_view::npos) ++pos_;
      contenu.push_back(t_[pos_++]);
    }
    pos_ = std::min(pos_ + 1, t_.size());
    if (profondeur_ >= PROFONDEUR_MAX) {
      analyse_.trop_imbriquee = true;
    } else {
      LecteurShell(contenu, analyse_, profondeur_ + 1).lire(/*substitution=*/false);
    }
    mot.texte.append(t_.substr(debut, pos_ - debut));
    mot.developpe = mot.substitution = analyse_.composee = true;
  }

  std::string_view t_;
  std::size_t pos_ = 0;
  AnalyseCommande& analyse_;
  int profondeur_;
  CommandeSimple courante_;
  bool alimentee_suivante_ = false;
  bool ferme_ = false;
  std::vector<bool> groupes_;  // for each open subshell or group: whether a pipe feeds it
  // Filled when an operator is read and emptied at the next newline, where the bodies start.
  std::vector<DocumentEnAttente> documents_;
};

using Mots = std::span<const MotCommande>;

// Where a command reads from, beyond its words.
struct EntreeCommande {
  bool alimentee = false;
  std::span<const Redirection> redirections;
};

// Declared ahead because the judges of find and of env -S call back into it.
bool mots_risques(Mots mots, const EntreeCommande& entree);

// "/bin/rm" is judged as "rm".
std::string_view nom_de_base(std::string_view mot) {
  const std::size_t barre = mot.rfind('/');
  return barre == std::string_view::npos ? mot : mot.substr(barre + 1);
}

// "--fo" and "--force=x" name "--force": GNU and git options may be shortened while unambiguous.
bool option_longue(std::string_view mot, std::string_view option) {
  const std::string_view nom = mot.substr(0, mot.find('='));
  // The size test keeps out a bare "--", which is a prefix of every long option.
  return nom.size() > 2 && option.starts_with(nom);
}

bool grappe_courte(std::string_view mot) { return mot.size() > 1 && mot[0] == '-' && mot[1] != '-'; }

// Looks at `brut`, because a quoted name is no assignment to the shell: "A=1" in quotes is a
// command word. "A+=1" is accepted once its plus sign is removed.
bool est_affectation(const MotCommande& mot) {
  const std::size_t egal = mot.brut.find('=');
  if (egal == 0 || egal == std::string::npos) return false;
  std::string_view nom = std::string_view(mot.brut).substr(0, egal);
  if (nom.ends_with('+')) nom.remove_suffix(1);
  return !nom.empty() && std::isdigit(static_cast<unsigned char>(nom[0])) == 0 &&
         std::all_of(nom.begin(), nom.end(), est_nom);
}

// A command word whose name only the shell will know: a glob (/bin/r?) or a brace expansion
// ({rm,-rf,x}). "[" and "[[" are names.
bool nom_indecidable(const MotCommande& tete) {
  if (tete.developpe || tete.substitution) return true;
  if (tete.brut == "[" || tete.brut == "[[") return false;
  const bool accolade =
      tete.brut.find('{') != std::string::npos &&
      (tete.brut.find(',') != std::string::npos || tete.brut.find("..") != std::string::npos);
  // Braces expand only around a comma or "..", so a word like "{}" remains an ordinary name.
  return accolade || tete.brut.find_first_of("*?[") != std::string::npos;
}

// Recursion without force is not enough to be risky here. Words after "--" are file names, so the
// search stops there: "rm -- -f" deletes a file called "-f".
bool rm_force(Mots arguments) {
  for (const auto& mot : arguments) {
    const std::string_view m = mot.texte;
    if (m == "--") return false;
    if (option_longue(m, "--force") || option_longue(m, "--no-preserve-root")) return true;
    if (grappe_courte(m) && m.find('f') != std::string_view::npos) return true;
  }
  return false;
}

// What find runs for -exec and its like: rm, whatever its options, or anything risky.
bool lancee_par_find_risquee(Mots lancee) {
  if (lancee.empty()) return false;
  return nom_de_base(lancee[0].texte) == "rm" || mots_risques(lancee, {});
}

// Checks -delete and each command that find would launch. For ". -exec rm {} ;", i is 1 and the
// terminator is at 4, so the two words from position 2, "rm {}", are judged.
bool find_risque(Mots arguments) {
  static constexpr std::array<std::string_view, 4> EXECUTIONS = {"-exec", "-execdir", "-ok", "-okdir"};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i].texte == "-delete") return true;
    if (!parmi(arguments[i].texte, EXECUTIONS)) continue;
    // The terminator is compared through `texte`, so the usual \; is recognised although the shell
    // needs it escaped.
    std::size_t fin = i + 1;
    while (fin < arguments.size() && arguments[fin].texte != ";" && arguments[fin].texte != "+") ++fin;
    if (lancee_par_find_risquee(arguments.subspan(i + 1, fin - i - 1))) return true;
    i = fin;
  }
  return false;
}

// Options are looked for up to "--", but refspecs are judged after it as well, since "+main" still
// forces there.
bool push_risque(Mots arguments) {
  static constexpr std::array<std::string_view, 6> FORCEES = {
      "--force", "--force-with-lease", "--force-if-includes", "--mirror", "--delete", "--prune"};
  bool options = true;
  for (const auto& mot : arguments) {
    const std::string_view m = mot.texte;
    if (options && m == "--") {
      options = false;
    } else if (options && m.starts_with("--")) {
      if (std::any_of(FORCEES.begin(), FORCEES.end(), [&](auto option) { return option_longue(m, option); }))
        return true;
    } else if (options && grappe_courte(m)) {
      // The letters end at the first "o": "-fo x" has "f" and is forced, while "-ofd" gives an
      // empty list because "fd" is the value of -o.
      const std::string_view lettres = m.substr(0, m.find('o')).substr(1);  // -o takes the rest as its value
      if (lettres.find_first_of("fd") != std::string_view::npos) return true;
    } else if (m.starts_with('+') || m.starts_with(':')) {
      return true;  // a forced refspec, or a deletion
    }
  }
  return false;
}

bool git_risque(Mots arguments) {
  static constexpr std::array<std::string_view, 7> AVEC_VALEUR = {
      "-C", "-c", "--git-dir", "--work-tree", "--namespace", "--config-env", "--super-prefix"};
  std::size_t i = 0;
  // Skips git's global options to reach the subcommand: in "-C dir push -f", -C takes two words
  // and "push" is found at 2. A value joined by "=" is part of the same word and needs no entry in
  // the list.
  while (i < arguments.size() && arguments[i].texte.starts_with('-'))
    i += parmi(arguments[i].texte, AVEC_VALEUR) ? 2 : 1;
  // i can pass the end by one when the last option lacks its value, hence ">=".
  if (i >= arguments.size()) return false;
  // git config writes .git/config, which git obeys on its next run.
  if (arguments[i].texte == "config") return true;
  return arguments[i].texte == "push" && push_risque(arguments.subspan(i + 1));
}

// Accepts the number and the name in either case, with or without its prefix: "9", "kill" and
// "SIGKILL" all match.
bool signal_kill(std::string_view signal) {
  std::string nom;
  for (const char c : signal) nom.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  if (nom.starts_with("SIG")) nom.erase(0, 3);
  return nom == "9" || nom == "KILL";
}

bool kill_9(Mots arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view m = arguments[i].texte;
    // What follows are process ids, not options.
    if (m == "--") return false;
    if (m == "-s" || m == "-n" || m == "--signal") {
      if (i + 1 < arguments.size() && signal_kill(arguments[i + 1].texte)) return true;
      ++i;
    } else if (m.starts_with("--signal=")) {
      if (signal_kill(m.substr(9))) return true;
    } else if (grappe_courte(m)) {
      // Covers the signal given as the option itself ("-9", "-KILL") and the one glued to -s
      // ("-s9").
      if (signal_kill(m.substr(1)) || (m.starts_with("-s") && signal_kill(m.substr(2)))) return true;
    }
  }
  return false;
}

bool chmod_777(Mots arguments) {
  return std::any_of(arguments.begin(), arguments.end(),
                     [](const MotCommande& m) { return m.texte == "777" || m.texte == "0777"; });
}

// sh -c TEXT: the words after the options, the first of which is TEXT.
std::optional<MotCommande> texte_de_coquille(Mots arguments) {
  bool texte = false;
  std::size_t i = 0;
  for (; i < arguments.size(); ++i) {
    const std::string_view m = arguments[i].texte;
    if (m == "--" || m == "-") {
      ++i;
      break;
    }
    if (m.starts_with("--")) {
      if (m == "--rcfile" || m == "--init-file") ++i;
    } else if (m.size() > 1 && (m[0] == '-' || m[0] == '+')) {
      // The c may stand in a cluster ("-ec"), and more options may follow it: the text is the
      // first word that is no option, not the word after -c. In "-c -e 'ls'" it is "ls".
      texte = texte || (m[0] == '-' && m.find('c') != std::string_view::npos);
      if (m.find_first_of("oO") != std::string_view::npos) ++i;  // -o NAME
    } else {
      break;
    }
  }
  // Without -c the first word is a script's file name, which is not a text to judge.
  if (!texte || i >= arguments.size()) return std::nullopt;
  return arguments[i];
}

// A shell reading a script it is fed (a pipe, a here-document, a substitution) runs what nobody
// has seen; its -c text is judged like a line of its own.
bool coquille_risquee(Mots arguments, const EntreeCommande& entree) {
  // Being fed is enough, whatever the options: "curl u | sh" ends here.
  if (entree.alimentee) return true;
  for (const auto& r : entree.redirections)
    if (r.operateur.starts_with("<<") || (r.operateur.starts_with('<') && r.cible.substitution)) return true;
  // Covers "bash <(curl u)" as well as sh -c with a text that a substitution produces.
  if (std::any_of(arguments.begin(), arguments.end(), [](const MotCommande& m) { return m.substitution; }))
    return true;
  const auto texte = texte_de_coquille(arguments);
  // A text holding an expansion cannot be known beforehand, so it counts as risky. Otherwise it is
  // read as a new line: sh -c 'rm -rf x' is judged like rm -rf x.
  return texte && (texte->developpe || ligne_risquee(texte->texte));
}

// The spans refer to the constexpr arrays below, which live as long as the program.
struct Enveloppe {
  std::string_view nom;
  std::span<const std::string_view> avec_valeur;  // options whose value is the next word
  std::size_t positionnels = 0;                   // words before the command: timeout's duration
};

// These lists hold options whose value is a separate word. Forgetting one would make
// commande_enveloppee() take the value for the command's name.
constexpr std::array<std::string_view, 6> VALEURS_ENV = {"-u",      "-C",      "-S",
                                                         "--unset", "--chdir", "--split-string"};
constexpr std::array<std::string_view, 2> VALEURS_NICE = {"-n", "--adjustment"};
constexpr std::array<std::string_view, 4> VALEURS_TIMEOUT = {"-s", "-k", "--signal", "--kill-after"};
constexpr std::array<std::string_view, 4> VALEURS_TIME = {"-f", "-o", "--format", "--output"};
constexpr std::array<std::string_view, 1> VALEURS_EXEC = {"-a"};
constexpr std::array<std::string_view, 8> VALEURS_XARGS = {"-a", "-d", "-E", "-I", "-L", "-n", "-P", "-s"};
constexpr std::array<std::string_view, 3> VALEURS_STDBUF = {"-i", "-o", "-e"};
constexpr std::array<std::string_view, 2> VALEURS_IONICE = {"-c", "-n"};

constexpr std::array<Enveloppe, 12> ENVELOPPES = {{
    {"env", VALEURS_ENV},
    {"nice", VALEURS_NICE},
    {"nohup", {}},
    {"timeout", VALEURS_TIMEOUT, 1},
    {"time", VALEURS_TIME},
    {"command", {}},
    {"builtin", {}},
    {"exec", VALEURS_EXEC},
    {"xargs", VALEURS_XARGS},
    {"stdbuf", VALEURS_STDBUF},
    {"setsid", {}},
    {"ionice", VALEURS_IONICE},
}};

// The command a wrapper runs: its words after the wrapper's options (and env's assignments).
Mots commande_enveloppee(const Enveloppe& enveloppe, Mots arguments) {
  // For "timeout -k 5 10 rm -f x", -k and its value bring i to 2, the duration stops the loop, and
  // the one positional word brings i to 3, where "rm" starts.
  std::size_t i = 0;
  while (i < arguments.size()) {
    const std::string_view m = arguments[i].texte;
    if (m == "--") {
      ++i;
      break;
    }
    if (enveloppe.nom == "env" && est_affectation(arguments[i])) {
      ++i;
    } else if (m.size() > 1 && m[0] == '-') {
      i += parmi(m, enveloppe.avec_valeur) ? 2 : 1;
    } else {
      break;
    }
  }
  // Clamped because an option may lack its value, or timeout its command; the result is then
  // empty, which mots_risques() does not find risky.
  i = std::min(i + enveloppe.positionnels, arguments.size());
  return arguments.subspan(i);
}

// env -S TEXT splits TEXT into the command's first words.
bool env_decoupe_risque(Mots arguments, const EntreeCommande& entree) {
  // For env -S "rm -f" x, the text gives "rm" and "-f", the remaining word "x" is added, and the
  // whole is judged as one command.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view m = arguments[i].texte;
    std::optional<std::string> texte;
    if ((m == "-S" || m == "--split-string") && i + 1 < arguments.size()) {
      texte = arguments[i + 1].texte;
    } else if (m.starts_with("--split-string=")) {
      texte = std::string(m.substr(15));
    } else if (m.starts_with("-S") && m.size() > 2) {
      texte = std::string(m.substr(2));
    }
    if (!texte) continue;
    // The shell reader does the splitting. If it sees several commands, their words are joined
    // again into a single list.
    AnalyseCommande decoupe = analyser_commande(*texte);
    std::vector<MotCommande> mots;
    for (auto& commande : decoupe.commandes)
      std::move(commande.mots.begin(), commande.mots.end(), std::back_inserter(mots));
    // Skips the option and, when the text was a word of its own, that word too.
    const Mots reste =
        arguments.subspan(std::min(i + (m == "-S" || m == "--split-string" ? 2 : 1), arguments.size()));
    mots.insert(mots.end(), reste.begin(), reste.end());
    return mots_risques(mots, entree);
  }
  return false;
}

constexpr std::array<std::string_view, 14> COQUILLES = {"sh",   "bash",  "dash", "zsh",  "ksh",
                                                        "mksh", "fish",  "ash",  "csh",  "tcsh",
                                                        "yash", "ksh93", "posh", "rbash"};
constexpr std::array<std::string_view, 10> TOUJOURS_RISQUES = {"sudo",   "doas", "eval", "dd", "shutdown",
                                                               "reboot", "ssh",  "scp",  "nc", "nmap"};

// Leading assignments go first, since "A=1 rm -f x" runs rm. A name that cannot be decided is then
// risky, before any comparison by name. `entree` is passed down through wrappers, so that "x | env
// sh" is judged as a fed shell.
bool mots_risques(Mots mots, const EntreeCommande& entree) {
  while (!mots.empty() && est_affectation(mots.front())) mots = mots.subspan(1);
  if (mots.empty()) return false;
  if (nom_indecidable(mots.front())) return true;
  const std::string_view nom = nom_de_base(mots.front().texte);
  const Mots arguments = mots.subspan(1);
  if (parmi(nom, TOUJOURS_RISQUES) || nom.starts_with("mkfs")) return true;
  // busybox takes the name of the program to run as its first argument, so the rest is judged as a
  // command.
  if (nom == "busybox") return mots_risques(arguments, entree);
  for (const auto& enveloppe : ENVELOPPES) {
    if (nom != enveloppe.nom) continue;
    if (nom == "env" && env_decoupe_risque(arguments, entree)) return true;
    // The wrapped command may be a wrapper itself: "nice env rm -f x" goes through here twice
    // before rm is judged.
    return mots_risques(commande_enveloppee(enveloppe, arguments), entree);
  }
  if (parmi(nom, COQUILLES)) return coquille_risquee(arguments, entree);
  // These run a script in the current shell, so the rules for a fed or substituted script apply to
  // them as well.
  if (nom == "source" || nom == ".") return coquille_risquee(arguments, entree);
  if (nom == "rm") return rm_force(arguments);
  if (nom == "find") return find_risque(arguments);
  if (nom == "git") return git_risque(arguments);
  if (nom == "kill") return kill_9(arguments);
  if (nom == "chmod") return chmod_777(arguments);
  return false;
}

// Any operator holding ">" counts, so "&>", ">|" and "<>" do too, and so does any target under
// /dev/, /dev/null included.
bool ecrit_dans_dev(const Redirection& redirection) {
  return redirection.operateur.find('>') != std::string::npos && redirection.cible.texte.starts_with("/dev/");
}

}  // namespace

AnalyseCommande analyser_commande(std::string_view ligne) {
  AnalyseCommande analyse;
  LecteurShell(ligne, analyse, 0).lire(/*substitution=*/false);
  // Catches "a; b", which no reading step marks as compound.
  if (analyse.commandes.size() > 1) analyse.composee = true;
  return analyse;
}

bool commande_simple_risquee(const CommandeSimple& commande) {
  // Compiled once, on the first call, and shared by the later ones.
  static const support::Regex confiance(FICHIERS_DE_CONFIANCE, support::Regex::insensible);
  const auto de_confiance = [&](const MotCommande& mot) { return confiance.trouve(mot.texte); };
  // Every word is compared, not just the command's name, so merely naming such a file as an
  // argument is enough, whatever the command does with it. Redirection targets get the same test
  // below.
  if (std::any_of(commande.mots.begin(), commande.mots.end(), de_confiance)) return true;
  for (const auto& redirection : commande.redirections)
    if (ecrit_dans_dev(redirection) || de_confiance(redirection.cible)) return true;
  return mots_risques(commande.mots, {commande.alimentee, commande.redirections});
}

// Commands found in substitutions are in the same list, so "echo $(rm -rf x)" is risky through its
// inner command, though echo alone is not.
bool ligne_risquee(std::string_view ligne) {
  const AnalyseCommande analyse = analyser_commande(ligne);
  return analyse.trop_imbriquee ||
         std::any_of(analyse.commandes.begin(), analyse.commandes.end(), commande_simple_risquee);
}

}  // namespace velquin::reglages
