/*
 * Turns the text before the cursor into proposals. get_completions tries a mention, then a "/"
 * command, then a shell line; the last two cut the text into words and choose a source from how
 * many words there are and whether a blank ends the line. Fixed proposals come from the command
 * and shell tables, while paths and model names are read at the time of the call. sans_mentions is
 * separate: it works on the whole request and drops the "@" that marks a mention.
 */
#include "velquin/cli/palette/completion.hpp"

#include <algorithm>
#include <optional>

#include "velquin/cli/commandes/registre.hpp"
#include "velquin/cli/palette/chemins.hpp"
#include "velquin/cli/palette/suggestions.hpp"
#include "velquin/cli/shell/verbes.hpp"
#include "velquin/support/mots_shell.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::palette {

namespace {

// The words of a line as the shell will read them (quotes removed) and as typed, and whether it ends
// in a blank, which opens an empty word.
struct Mots {
  // The same index in `mots` and `bruts` is the same word. Without a final blank there must be at
  // least one word, since fragment_brut then reads the last one.
  std::vector<std::string> mots;
  std::vector<std::string> bruts;
  bool espace_final = false;

  std::size_t nombre() const { return mots.size(); }
  // The word under the cursor as typed: what a completion replaces.
  std::string_view fragment_brut() const { return espace_final ? std::string_view() : bruts.back(); }
};

Mots decouper(std::string_view texte) {
  Mots decoupe;
  auto partiel = support::decouper_mots_partiels(texte);
  for (auto& mot : partiel.mots) {
    decoupe.mots.push_back(std::move(mot.valeur));
    decoupe.bruts.push_back(std::move(mot.brut));
  }
  decoupe.espace_final = partiel.blanc_final;
  return decoupe;
}

// The fragment of a mention: the text after the last "@" when that "@" starts a word and no blank
// follows it.
std::optional<std::string_view> mention(std::string_view texte) {
  const std::size_t arobase = texte.rfind('@');
  if (arobase == std::string_view::npos) return std::nullopt;
  if (arobase > 0) {
    // Steps back one whole character, not one byte, so that a blank encoded on several bytes also
    // counts as the start of a word.
    std::size_t avant = support::position_des_derniers(texte.substr(0, arobase), 1);
    if (!support::est_espace(support::lire_point(texte, avant))) return std::nullopt;
  }
  const std::string_view fragment = texte.substr(arobase + 1);
  // lire_point moves `pos` forward, which is why the loop has no step of its own. A bare "@" skips
  // the loop and gives an empty fragment, which is still a mention.
  for (std::size_t pos = 0; pos < fragment.size();)
    if (support::est_espace(support::lire_point(fragment, pos))) return std::nullopt;
  return fragment;
}

// Everything after a path command is its one argument, blanks included; written with quotes, it is
// read as the shell will read it.
FragmentChemin fragment_de_chemin(std::string_view reste) {
  // A single word such as "my dir/f with its quote still open is looked up without the quote,
  // while the raw text is kept beside it. Several words, or a final blank, mean an unquoted path
  // with blanks, taken as it stands.
  const auto partiel = support::decouper_mots_partiels(reste);
  if (partiel.mots.size() == 1 && !partiel.blanc_final) return {partiel.mots[0].valeur, reste};
  return {std::string(reste), reste};
}

// Gives a pointer into the table itself, or null when no row has this name. The comparison is
// exact, so callers pass the name in lower case.
template <typename Table, typename Cle>
auto trouver(const Table& table, const Cle& cle) -> decltype(&*table.begin()) {
  const auto trouve =
      std::find_if(table.begin(), table.end(), [&cle](const auto& ligne) { return ligne.commande == cle; });
  return trouve == table.end() ? nullptr : &*trouve;
}

bool contient(const std::vector<std::string_view>& liste, std::string_view nom) {
  return std::find(liste.begin(), liste.end(), nom) != liste.end();
}

Paires drapeaux_de(std::string_view verbe) {
  Paires paires;
  for (const auto& drapeau : shell::SHELL_FLAGS)
    if (drapeau.verbe == verbe) paires.emplace_back(drapeau.drapeau, drapeau.description);
  return paires;
}

// Both the verb and the flag must match, as the same flag may take other values under another
// verb. An empty result tells arguments_du_verbe that the word before takes no listed value.
Paires valeurs_du_drapeau(std::string_view verbe, std::string_view drapeau) {
  Paires paires;
  for (const auto& valeur : shell::SHELL_FLAG_VALUES)
    if (valeur.verbe == verbe && valeur.drapeau == drapeau)
      paires.emplace_back(valeur.valeur, valeur.description);
  return paires;
}

Paires motifs_grep() {
  Paires paires;
  for (const auto& motif : shell::SHELL_GREP_PATTERNS) paires.emplace_back(motif.motif, motif.description);
  return paires;
}

std::optional<shell::ArgKind> sorte_argument(std::string_view verbe) {
  for (const auto& sorte : shell::SHELL_ARG_KIND)
    if (sorte.verbe == verbe) return sorte.sorte;
  return std::nullopt;
}

// Keeps free text for the agent out of shell completion: once the first word is finished, it must
// be a verb or an alias.
bool verbe_connu(std::string_view verbe) {
  return std::find(shell::SHELL_VERBS.begin(), shell::SHELL_VERBS.end(), verbe) != shell::SHELL_VERBS.end() ||
         shell::expansion_alias(verbe).has_value();
}

bool un_verbe_commence_par(std::string_view prefixe) {
  return std::any_of(shell::SHELL_COMMANDS.begin(), shell::SHELL_COMMANDS.end(),
                     [prefixe](const auto& commande) { return commande.verbe.starts_with(prefixe); });
}

void ajouter(Completions& items, Completions autres) {
  items.insert(items.end(), std::make_move_iterator(autres.begin()), std::make_move_iterator(autres.end()));
}

Completions liste_des_commandes(std::string_view mot) {
  Completions items;
  for (const auto& commande : commandes::COMMANDS) {
    if (!commande.nom.starts_with(mot)) continue;
    // The negative start covers the whole typed word, "/" included: "/mo" gives -3. The added
    // blank ends the word, so the next call can go straight to the command's arguments.
    items.push_back(
        make_completion(std::string(commande.nom) + " ", -static_cast<int>(support::nb_caracteres(mot)),
                        commande.icone, commande.classe_icone, std::string(commande.nom),
                        std::string(commande.categorie) + " — " + std::string(commande.description)));
  }
  return items;
}

// After a verb: the values of the flag before, flags, or what the verb takes as argument.
Completions arguments_du_verbe(const std::string& verbe, const Mots& decoupe,
                               const std::filesystem::path& ws) {
  const auto& mots = decoupe.mots;
  const std::string fragment = decoupe.espace_final ? "" : mots.back();
  const std::string_view brut = decoupe.fragment_brut();
  // Needs a second word or a final blank, otherwise the index would fall before the first word;
  // shell() returns earlier for a lone unfinished verb.
  const std::string precedent = decoupe.espace_final ? mots.back() : mots[mots.size() - 2];
  const std::size_t fin_avant = decoupe.espace_final ? mots.size() : mots.size() - 1;
  // Comes before the flag test, so a value the previous flag expects wins even when the fragment
  // starts with "-".
  if (const Paires valeurs = valeurs_du_drapeau(verbe, precedent); !valeurs.empty())
    return suggestions_valeurs(valeurs, fragment);
  if (fragment.starts_with('-'))
    return suggestions_valeurs(drapeaux_de(verbe), fragment, "⚙", "palette-icon-meta");
  // Looks only at finished words after the verb. For "grep foo s" the range holds "foo", so "s" is
  // completed as a path; for "grep " it is empty, so patterns are offered.
  const bool positionnel =
      std::any_of(mots.begin() + 1, mots.begin() + static_cast<std::ptrdiff_t>(fin_avant),
                  [](const std::string& mot) { return !mot.starts_with('-'); });
  const auto sorte = sorte_argument(verbe);
  if (!sorte) return {};
  switch (*sorte) {
    case shell::ArgKind::verbs:
      return suggestions_verbes(fragment, support::nb_caracteres(fragment));
    case shell::ArgKind::env:
      return suggestions_environnement(fragment);
    case shell::ArgKind::grep:
      return positionnel ? suggestions_chemins({fragment, brut}, ws)
                         : suggestions_valeurs(motifs_grep(), fragment);
    case shell::ArgKind::find:
      // The starting folder comes first, so "find " offers folders; after "find . " the flags are
      // offered without waiting for a "-".
      if (!positionnel) return suggestions_chemins({fragment, brut}, ws, true);
      return suggestions_valeurs(drapeaux_de("find"), fragment, "⚙", "palette-icon-meta");
    case shell::ArgKind::dirs:
      return suggestions_chemins({fragment, brut}, ws, true);
    case shell::ArgKind::paths:
      return suggestions_chemins({fragment, brut}, ws);
  }
  return {};
}

}  // namespace

std::vector<Completion> SlashCompleter::get_completions(std::string_view avant_curseur,
                                                        bool explicite) const {
  // Tested first, so a mention inside a command or shell line still completes as a workspace path.
  if (const auto fragment = mention(avant_curseur))
    return suggestions_mentions(*fragment, session_.agent.workspace());
  const std::string sans_tete = support::rogner_gauche(avant_curseur);
  if (sans_tete.starts_with('/')) return commande(avant_curseur);
  return shell(sans_tete, explicite);
}

std::vector<Completion> SlashCompleter::commande(std::string_view texte) const {
  const Mots decoupe = decouper(texte);
  if (decoupe.nombre() == 0) return {};
  const std::string nom = support::minuscules(decoupe.mots[0]);
  // The second word is being chosen in two states: "/model " with nothing typed yet, and "/model
  // ll". Once that word is finished neither holds, and the fixed proposals below are skipped.
  const bool premier_complet = decoupe.nombre() == 1 && decoupe.espace_final;
  const bool second_en_cours = decoupe.nombre() == 2 && !decoupe.espace_final;
  const std::string second = second_en_cours ? decoupe.mots[1] : "";
  if (const auto* sous = trouver(commandes::SUBCOMMANDS, nom); sous && (premier_complet || second_en_cours)) {
    Completions items = suggestions_sous_commandes(sous->sous_commandes, second);
    // Models follow the subcommands. The listing waits on the servers, so it is made for this
    // command alone.
    if (nom == "/model")
      ajouter(items, suggestions_modeles(list_models(session_), session_.agent.modele(), second));
    return items;
  }
  if (const auto* fixes = trouver(commandes::STATIC_ARGS, nom); fixes && (premier_complet || second_en_cours))
    return suggestions_valeurs(fixes->valeurs, second);
  const auto& ws = session_.agent.workspace();
  if (contient(commandes::PATTERN_COMMANDS, nom)) {
    // The first argument is the pattern and gets no path here; paths start with the blank after
    // it, then follow the third word as it is typed.
    if (decoupe.nombre() == 2 && decoupe.espace_final) return suggestions_chemins({}, ws);
    if (decoupe.nombre() == 3 && !decoupe.espace_final)
      return suggestions_chemins({decoupe.mots[2], decoupe.bruts[2]}, ws);
  }
  const bool commande_de_chemin =
      contient(commandes::PATH_COMMANDS, nom) || contient(commandes::FILE_COMMANDS, nom);
  // Cuts the raw text rather than using the words, because an unquoted path may contain blanks.
  if (commande_de_chemin && texte.starts_with(nom + " "))
    return suggestions_chemins(fragment_de_chemin(texte.substr(nom.size() + 1)), ws);
  if (decoupe.nombre() == 1 && !decoupe.espace_final) return liste_des_commandes(decoupe.mots[0]);
  return {};
}

std::vector<Completion> SlashCompleter::shell(std::string_view texte, bool explicite) const {
  if (texte.empty() || texte.starts_with('#')) return {};
  const Mots decoupe = decouper(texte);
  const std::string verbe = support::minuscules(decoupe.mots[0]);
  if (decoupe.nombre() == 1 && !decoupe.espace_final) {
    if (!un_verbe_commence_par(verbe)) return {};
    // While typing, one letter is too little to open the list, but Tab accepts it.
    if (!explicite && support::nb_caracteres(verbe) < 2) return {};
    // The lookup uses the lower-case verb, but the length to replace is counted on the word before
    // that change.
    return suggestions_verbes(verbe, support::nb_caracteres(decoupe.mots[0]));
  }
  if (!verbe_connu(verbe)) return {};
  // The tables are searched under the canonical name, so an alias gets the arguments of the verb
  // it stands for.
  return arguments_du_verbe(shell::canonical_verb(verbe), decoupe, session_.agent.workspace());
}

std::string sans_mentions(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  bool apres_blanc = true;  // the start of the text counts as one
  std::size_t pos = 0;
  while (pos < texte.size()) {
    const std::size_t debut = pos;
    const char32_t c = support::lire_point(texte, pos);
    if (c == U'@' && apres_blanc && pos < texte.size()) {
      // Looks ahead with a copy of the position, so the character after a dropped "@" is still
      // read and copied in its turn. "see @a.c" becomes "see a.c"; "@@a" loses only its first "@",
      // and a final "@" stays.
      std::size_t suivant = pos;
      if (!support::est_espace(support::lire_point(texte, suivant))) {
        apres_blanc = false;
        continue;
      }
    }
    sortie.append(texte.substr(debut, pos - debut));
    apres_blanc = support::est_espace(c);
  }
  return sortie;
}

}  // namespace velquin::cli::palette
