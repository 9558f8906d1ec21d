#pragma once
// What a shell line proposed by the model will really run, as far as judging it needs: the simple
// commands the shell reads in it (those of lists, pipelines, subshells and groups, and those inside
// every substitution), each as its words after quote removal, and whether the line is more than one
// plain command. The line is never expanded nor run. Quoting follows the POSIX shell, with the
// bash forms a model writes ($'…', <(…), |&, &>, <<<) read too, since a command may name bash.
// Stateless; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace velquin::reglages {

struct MotCommande {
  std::string texte;  // after quote removal; expansions and substitutions kept as written
  std::string brut;   // as written in the line
  // Holds an expansion ($x, ${x}, $'\u…') or a substitution outside single quotes: what the shell
  // will make of it is unknown here.
  bool developpe = false;
  bool substitution = false;  // holds $(…), `…`, <(…) or >(…)
};

struct Redirection {
  std::string operateur;  // as written without its descriptor: ">", ">>", "<", "<<", "<<<", "&>", ">&"…
  MotCommande cible;      // the file, descriptor or here-document delimiter
};

struct CommandeSimple {
  std::vector<MotCommande> mots;  // leading reserved words (if, do, !, {…) left out
  std::vector<Redirection> redirections;
  bool alimentee = false;  // reads what a pipe feeds it: not first in its pipeline, or in a fed group
};

struct AnalyseCommande {
  std::vector<CommandeSimple> commandes;
  // More than one simple command, or any pipe, background, subshell, group, substitution,
  // redirection or here-document, or a quote left open.
  bool composee = false;
  // Substitutions nested too deep to be read: what they run is unknown.
  bool trop_imbriquee = false;
};

AnalyseCommande analyser_commande(std::string_view ligne);

// Whether one simple command is dangerous on its own terms: rm forced, find deleting, git push
// forced or deleting, a shell fed by a pipe or a download, a command word the line cannot tell
// (a variable, a substitution, eval), privilege, device, power and network tools, writes to /dev/,
// a word naming a file of FICHIERS_DE_CONFIANCE, git config. Wrappers (env, nice, timeout, xargs…)
// are looked through.
bool commande_simple_risquee(const CommandeSimple& commande);

// Whether any simple command of `ligne`, substitutions included, is risky as above.
bool ligne_risquee(std::string_view ligne);

}  // namespace velquin::reglages
