/*
 * Serves numbered read windows, writes or appends content, and edits one stretch of a file. An
 * edit takes the file's lock, then either replaces a line range or looks for the snippet, trying
 * looser comparisons only while the stricter ones find nothing. `FichierEdite` carries the decoded
 * text through these steps, and the positions they compute are offsets in that LF-only text,
 * turned into file bytes at the moment of writing. Foreseen failures travel back as JSON objects
 * through the return values, others as exceptions.
 */
#include "velquin/filesystem/operations/texte.hpp"

#include <algorithm>
#include <climits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "velquin/filesystem/operations/confinement.hpp"
#include "velquin/filesystem/operations/parcours.hpp"
#include "velquin/filesystem/operations/passage_proche.hpp"
#include "velquin/filesystem/operations/resoudre.hpp"
#include "velquin/filesystem/operations/texte_ecriture.hpp"
#include "velquin/filesystem/operations/texte_edite.hpp"
#include "velquin/support/regex.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::filesystem::operations {

namespace {

namespace fs = std::filesystem;
using support::Json;

// Used when the caller's value does not convert; to be kept equal to the default arguments of
// `read_text` in the header.
constexpr long PREMIERE_LIGNE = 1;
constexpr long LIGNES_LUES = 300;
// A line number as the read window writes it before each line, digits then "|", copied back.
constexpr std::string_view MOTIF_PREFIXE = R"(^\d+\|)";
constexpr std::string_view INDICE = "copie old depuis ce bloc, sans les numéros";

// Compiled once, at the first call. The multiline flag lets `^` match at each line start, so a
// single replacement strips the numbers of a whole snippet.
const support::Regex& prefixe() {
  static const support::Regex motif(MOTIF_PREFIXE, support::Regex::multiligne);
  return motif;
}

// The error code keeps a missing file or a refused lookup from throwing: both answer false, as a
// folder does.
bool est_fichier(const fs::path& chemin) {
  std::error_code erreur;
  return fs::is_regular_file(chemin, erreur);
}

std::string introuvable(const fs::path& chemin) { return "fichier introuvable: " + chemin.string(); }

std::string introuvable_a_creer(const fs::path& chemin) {
  return introuvable(chemin) + ". Il n'existe pas encore : utilise write pour le créer.";
}

Json erreur(std::string message) { return {{"error", std::move(message)}}; }

Json erreur(std::string message, std::string_view path) {
  return {{"error", std::move(message)}, {"path", std::string(path)}};
}

Json ambigu(std::size_t nombre, std::string_view path) {
  return erreur("extrait ambigu (" + std::to_string(nombre) + " occurrences) — élargis old", path);
}

// Null and "" mean that the number is not given; anything else converts as clamp_int converts, and
// a value that does not is reported, not replaced by a default.
std::optional<long> numero_de_ligne(const Json& brut) {
  if (brut.is_null() || (brut.is_string() && brut.get_ref<const std::string&>().empty())) return 0L;
  // A default below the bounds can only come back from a failed conversion.
  constexpr long ECHEC = LONG_MIN;
  // The lower bound is one above ECHEC, so a number that converts can't be mistaken for a failure.
  // Negative values pass here and are refused later as a range.
  const long numero = clamp_int(brut, ECHEC, ECHEC + 1, LONG_MAX);
  if (numero == ECHEC) return std::nullopt;
  return numero;
}

// Counts without overlap: "aa" occurs twice in "aaaa" and once in "aaa". `motif` must not be
// empty, since the position would then stop advancing and the loop would not end;
// `remplacer_extrait` rules that out before both calls.
std::size_t occurrences(std::string_view texte, std::string_view motif) {
  std::size_t nombre = 0;
  for (auto pos = texte.find(motif); pos != std::string_view::npos;
       pos = texte.find(motif, pos + motif.size()))
    ++nombre;
  return nombre;
}

// The file an edit works on: read and decoded when a step first needs it, so that the checks that
// come before reading (an empty snippet, a backward range) answer first.
class FichierEdite {
 public:
  FichierEdite(fs::path chemin, const Racine* racine) : chemin_(std::move(chemin)), racine_(racine) {}

  const fs::path& chemin() const { return chemin_; }
  bool existe() const { return est_fichier(chemin_); }

  // The first call reads the file, later ones return the same object, so references to its text
  // and lines hold for the whole edit. It is not refreshed after `remplacer`: one instance serves
  // one edit.
  const TexteEdite& texte() {
    if (!texte_) texte_.emplace(lire_octets(chemin_, racine_), chemin_);
    return *texte_;
  }

  // `debut` and `fin` are offsets in the LF-only text, `fin` excluded; `TexteEdite` maps them to
  // bytes before the whole file is rewritten.
  void remplacer(std::size_t debut, std::size_t fin, std::string_view remplacement) {
    ecrire_atomique(chemin_, texte().remplacer(debut, fin, remplacement), racine_);
  }

 private:
  fs::path chemin_;
  // Not owned, and must outlive the edit; null means that the edit is not confined to a folder.
  const Racine* racine_;
  std::optional<TexteEdite> texte_;
};

// Where the snippet lies: the number of places, and the first one's stretch of the text.
struct Occurrences {
  std::size_t nombre = 0;
  // Meaningful only when `nombre` is not 0; `fin` lies after the last line's end.
  std::size_t debut = 0, fin = 0;
};

std::string retirer_prefixes(std::string_view texte) { return prefixe().remplacer(texte, ""); }

// Reduces a snippet to what must agree for two copies to count as the same: "12|  a = 1", a blank
// line and "13|  b" give "a = 1" and "b". Numbers go before trimming, so that the indentation
// behind the "|" goes too.
std::string normaliser_extrait(std::string_view texte) {
  std::string resultat;
  for (const std::string& ligne : decouper_lignes(texte)) {
    const std::string propre = support::rogner(retirer_prefixes(ligne));
    if (propre.empty()) continue;
    if (!resultat.empty()) resultat += '\n';
    resultat += propre;
  }
  return resultat;
}

// A `new` numbered on every line that has content was copied from a read window: it loses the
// numbers. One left unnumbered means the numbers may be content, and nothing is touched.
std::string texte_nouveau(std::string_view nouveau) {
  bool numerote = false;
  // `<=` lets the loop visit the empty line after a final LF; `debut` then becomes size + 1 and
  // ends it. "3|a\n4|b" gives "a\nb", while "3|a\nb" comes back unchanged.
  for (std::size_t debut = 0; debut <= nouveau.size();) {
    const std::size_t fin = std::min(nouveau.find('\n', debut), nouveau.size());
    const std::string_view ligne = nouveau.substr(debut, fin - debut);
    if (!support::est_blanc(ligne)) {
      if (!prefixe().trouve(ligne)) return std::string(nouveau);
      numerote = true;
    }
    debut = fin + 1;
  }
  return numerote ? retirer_prefixes(nouveau) : std::string(nouveau);
}

// Checks that the given lines really hold `old`, because line numbers may have shifted since the
// model read them. False is not an error: the edit then searches for the snippet and ignores the
// range.
bool plage_confirme(FichierEdite& fichier, long premiere, long derniere, std::string_view old) {
  if (premiere < 1 || derniere < premiere) return false;
  const std::string attendu = normaliser_extrait(old);
  // An `old` with nothing left after normalising would agree with any blank range, so it confirms
  // nothing.
  if (attendu.empty() || !fichier.existe()) return false;
  const TexteEdite& texte = fichier.texte();
  if (static_cast<std::size_t>(derniere) > texte.lignes().size()) return false;
  std::string bloc;
  for (long n = premiere; n <= derniere; ++n) {
    if (n > premiere) bloc += '\n';
    bloc += texte.contenu(texte.lignes()[n - 1]);
  }
  return normaliser_extrait(bloc) == attendu;
}

Json remplacer_plage(FichierEdite& fichier, std::string_view path, long premiere, long derniere,
                     std::string_view nouveau) {
  if (premiere < 1 || derniere < premiere) return erreur("plage invalide", path);
  if (!fichier.existe()) return erreur(introuvable_a_creer(fichier.chemin()), path);
  const auto& lignes = fichier.texte().lignes();
  if (static_cast<std::size_t>(derniere) > lignes.size()) return erreur("plage hors fichier", path);
  std::string bloc(nouveau);
  // The replaced lines go with their line ends, so the block needs its own or the next line would
  // join it. An empty block stays empty, which deletes the lines.
  if (!bloc.empty() && bloc.back() != '\n') bloc += '\n';
  fichier.remplacer(lignes[premiere - 1].debut, lignes[derniere - 1].fin, bloc);
  return {{"edited", fichier.chemin().string()},
          {"replacements", 1},
          {"start_line", premiere},
          {"end_line", derniere}};
}

// Whole lines that equal the snippet's once both are trimmed; blank lines must pair one for one.
Occurrences chercher_indentation(const TexteEdite& texte, std::string_view old) {
  std::vector<std::string> voulues;
  for (const std::string& ligne : decouper_lignes(old)) voulues.push_back(support::rogner(ligne));
  const auto& lignes = texte.lignes();
  // A snippet of blank lines alone would match any blank stretch. Past this test `voulues` has at
  // least one line, which the `- 1` below relies on.
  if (std::all_of(voulues.begin(), voulues.end(), [](const std::string& l) { return l.empty(); }) ||
      lignes.size() < voulues.size())
    return {};
  std::vector<std::string> rognees;
  rognees.reserve(lignes.size());
  for (const auto& ligne : lignes) rognees.push_back(support::rogner(texte.contenu(ligne)));
  Occurrences trouvees;
  for (std::size_t p = 0; p + voulues.size() <= lignes.size(); ++p) {
    if (!std::equal(voulues.begin(), voulues.end(), rognees.begin() + static_cast<long>(p))) continue;
    // Counting goes on after the first match so that the error can give the number; only the first
    // stretch is kept. Windows may overlap here: lines a, a, a hold the snippet a, a twice.
    if (++trouvees.nombre > 1) continue;
    trouvees.debut = lignes[p].debut;
    trouvees.fin = lignes[p + voulues.size() - 1].fin;
  }
  return trouvees;
}

// `cherche` is the snippet as searched, usually without its numbers; `old` is the caller's own and
// serves only to find the nearest passage.
Json par_indentation(FichierEdite& fichier, std::string_view path, std::string_view cherche,
                     std::string_view old, std::string_view nouveau) {
  const Occurrences trouvees = chercher_indentation(fichier.texte(), cherche);
  if (trouvees.nombre > 1) return ambigu(trouvees.nombre, path);
  if (trouvees.nombre == 0)
    return {{"error", "extrait introuvable"},
            {"path", std::string(path)},
            {"indice", std::string(INDICE)},
            {"proche", passage_proche(fichier.texte().contenus(), normaliser_extrait(old))}};
  // The new text goes in with the indentation it was given; it is not realigned on the lines it
  // replaces.
  std::string remplacement = texte_nouveau(nouveau);
  // Whole lines go, their last end included; the line that follows must not join the new text.
  if (fichier.texte().texte()[trouvees.fin - 1] == '\n' &&
      (remplacement.empty() || remplacement.back() != '\n'))
    remplacement += '\n';
  fichier.remplacer(trouvees.debut, trouvees.fin, remplacement);
  return {{"edited", fichier.chemin().string()}, {"replacements", 1}, {"indentation", true}};
}

Json remplacer_extrait(FichierEdite& fichier, std::string_view path, std::string_view old,
                       std::string_view nouveau) {
  if (old.empty()) return erreur("extrait vide");
  if (!fichier.existe()) return erreur(introuvable_a_creer(fichier.chemin()));
  // This text holds no CR, so a snippet containing one cannot match verbatim and falls through to
  // the line-by-line search.
  const std::string& texte = fichier.texte().texte();
  std::string cherche(old);
  std::size_t nombre = occurrences(texte, cherche);
  const std::string sans_prefixes = retirer_prefixes(old);
  // The raw snippet comes first because "12|" may be genuine content. A second count is useless
  // when stripping changed nothing, and impossible when it left nothing.
  if (nombre == 0 && !sans_prefixes.empty() && sans_prefixes != old) {
    cherche = sans_prefixes;
    nombre = occurrences(texte, cherche);
  }
  // Several matches stop the edit at once: a looser comparison could not settle which one was
  // meant.
  if (nombre > 1) return ambigu(nombre, path);
  if (nombre == 0)
    return par_indentation(fichier, path, sans_prefixes.empty() ? old : std::string_view(sans_prefixes), old,
                           nouveau);
  const std::size_t debut = texte.find(cherche);
  fichier.remplacer(debut, debut + cherche.size(), texte_nouveau(nouveau));
  return {{"edited", fichier.chemin().string()}, {"replacements", 1}};
}

// The folders the file `chemin` designates will sit in. Throws std::system_error when the system
// refuses, or when, confined, they would lie outside or behind a link swapped in.
void creer_parents(const fs::path& chemin, const Racine* racine) {
  if (!racine) {
    fs::create_directories(chemin.parent_path());
    return;
  }
  const auto cible = racine->dedans(chemin);
  const int erreur = cible ? racine->creer_dossier(cible->parent_path(), true) : EXDEV;
  // EEXIST means the folder is already there, which is the ordinary case for a file being
  // rewritten.
  if (erreur != 0 && erreur != EEXIST)
    throw std::system_error(erreur, std::generic_category(), chemin.string());
}

}  // namespace

Json read_text(std::string_view path, const Json& start_line, const Json& max_lines,
               const std::optional<fs::path>& base, const Racine* racine) {
  const fs::path chemin = resolve(path, base);
  if (!est_fichier(chemin)) return erreur(introuvable(chemin));
  const std::vector<std::string> lignes = read_lines(chemin, racine);
  const long premiere = clamp_int(start_line, PREMIERE_LIGNE, 1, LONG_MAX);
  const long maximum = clamp_int(max_lines, LIGNES_LUES, 0, LONG_MAX);
  const long total = static_cast<long>(lignes.size());
  const long restantes = total - (premiere - 1);  // negative beyond the end
  const long montrees = std::clamp(restantes, 0L, maximum);
  std::string contenu;
  for (long n = premiere; n < premiere + montrees; ++n) {
    if (n > premiere) contenu += '\n';
    // This is the form MOTIF_PREFIXE recognises: change both together, or copied numbers will no
    // longer be stripped.
    contenu += std::to_string(n) + "|" + lignes[static_cast<std::size_t>(n - 1)];
  }
  return {{"path", chemin.string()},
          {"start_line", premiere},
          {"end_line", montrees > 0 ? premiere + montrees - 1 : premiere},
          {"total_lines", total},
          {"content", contenu},
          {"has_more", maximum < restantes}};
}

Json write_text(std::string_view path, std::string_view content, bool append,
                const std::optional<fs::path>& base, const Racine* racine) {
  const fs::path chemin = resolve(path, base);
  creer_parents(chemin, racine);
  {
    // Appending needs the lock too: an edit that had read the file before the append would write
    // it back without the added bytes.
    const auto verrou = verrouiller(chemin);
    if (append)
      ajouter_a_la_fin(chemin, content, racine);
    else
      ecrire_atomique(chemin, content, racine);
  }
  return {{"written", chemin.string()}, {"append", append}, {"bytes", content.size()}};
}

Json replace_text(std::string_view path, std::string_view old, std::string_view new_text,
                  const Json& start_line, const Json& end_line, const std::optional<fs::path>& base,
                  const Racine* racine) {
  const auto premiere = numero_de_ligne(start_line);
  const auto derniere = numero_de_ligne(end_line);
  if (!premiere || !derniere) return erreur("plage invalide", path);
  FichierEdite fichier(resolve(path, base), racine);
  // Taken before anything is read, since `FichierEdite` loads the text only on demand; what the
  // edit compares is thus what it rewrites.
  const auto verrou = verrouiller(fichier.chemin());
  // One bound is enough to ask for a range. With start 5 and no end, an empty `old` gives "plage
  // invalide", while a filled one is searched for in the whole file.
  const bool plage = *premiere != 0 || *derniere != 0;
  if (plage && (old.empty() || plage_confirme(fichier, *premiere, *derniere, old)))
    return remplacer_plage(fichier, path, *premiere, *derniere, new_text);
  return remplacer_extrait(fichier, path, old, new_text);
}

}  // namespace velquin::filesystem::operations
