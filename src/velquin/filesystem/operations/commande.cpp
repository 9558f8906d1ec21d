#include "velquin/filesystem/operations/commande.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <system_error>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "velquin/filesystem/operations/parcours.hpp"
#include "velquin/filesystem/operations/resoudre.hpp"
#include "velquin/filesystem/operations/sandbox.hpp"
#include "velquin/support/processus.hpp"
#include "velquin/support/regex.hpp"
#include "velquin/support/sous_chaines.hpp"
#include "velquin/support/texte_unicode.hpp"
#include "velquin/support/variables_env.hpp"

namespace velquin::filesystem::operations {

namespace fs = std::filesystem;
using support::Json;

namespace {

const support::Regex& motif_erreur() {
  static const support::Regex motif(ERREUR, support::Regex::insensible);
  return motif;
}

const support::Regex& motif_python() {
  static const support::Regex motif(R"((?<![\w.])python(?=\s|\z))");
  return motif;
}

// More than `n` code points, without counting further than needed.
bool plus_de(std::string_view texte, std::size_t n) {
  return texte.size() > n && support::position_apres(texte, n) < texte.size();
}

// Whether a line end ends just before byte `i`. Line ends are never inside a character, so looking
// back over raw bytes agrees with looking forward.
bool fin_avant(std::string_view texte, std::size_t i) {
  for (std::size_t longueur = 1; longueur <= 3 && longueur <= i; ++longueur) {
    const std::size_t n = longueur_fin_de_ligne(texte, i - longueur);
    if (n == longueur) return true;
  }
  return false;
}

// Every match of ERREUR holds "rr" (error, erreur), "ai" (fail, failed) or "eb" (traceback) in
// ASCII letters of either case: no other character matches r, a, i, e or b without case. Looking for
// those pairs sixteen bytes at a time passes over a clean output far faster than the expression
// would; each line holding a pair is then tested with the expression itself.
bool paire_candidate(char a, char b) {
  const char x = static_cast<char>(a | 0x20), y = static_cast<char>(b | 0x20);
  return (x == 'r' && y == 'r') || (x == 'a' && y == 'i') || (x == 'e' && y == 'b');
}

std::size_t prochain_candidat(std::string_view texte, std::size_t depuis) {
  std::size_t i = depuis;
#ifdef __SSE2__
  const auto octet = [](char c) { return _mm_set1_epi8(c); };
  for (; i + 17 <= texte.size(); i += 16) {
    const __m128i x =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(texte.data() + i)), octet(0x20));
    const __m128i y =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(texte.data() + i + 1)), octet(0x20));
    const __m128i rr = _mm_and_si128(_mm_cmpeq_epi8(x, octet('r')), _mm_cmpeq_epi8(y, octet('r')));
    const __m128i ai = _mm_and_si128(_mm_cmpeq_epi8(x, octet('a')), _mm_cmpeq_epi8(y, octet('i')));
    const __m128i eb = _mm_and_si128(_mm_cmpeq_epi8(x, octet('e')), _mm_cmpeq_epi8(y, octet('b')));
    const int masque = _mm_movemask_epi8(_mm_or_si128(rr, _mm_or_si128(ai, eb)));
    if (masque != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(masque)));
  }
#endif
  for (; i + 1 < texte.size(); ++i) {
    if (paire_candidate(texte[i], texte[i + 1])) return i;
  }
  return std::string_view::npos;
}

struct Ligne {
  std::size_t debut;
  std::size_t fin;
  std::size_t suivante;
};

// The line holding byte `pos`, which lies at or after the line start `depuis`.
Ligne ligne_autour(std::string_view texte, std::size_t depuis, std::size_t pos) {
  std::size_t debut = pos;
  while (debut > depuis && !fin_avant(texte, debut)) --debut;
  for (std::size_t fin = pos; fin < texte.size(); ++fin) {
    if (const std::size_t n = longueur_fin_de_ligne(texte, fin)) return {debut, fin, fin + n};
  }
  return {debut, texte.size(), texte.size()};
}

// The error lines of the middle: lines matching ERREUR found neither in the head nor in the tail.
// Only lines holding a match are looked at, each once, and each substring test costs the line's own
// length: the whole scan stays linear however large the output and however many lines repeat the
// head or the tail.
std::vector<std::string_view> lignes_du_milieu(std::string_view texte, std::size_t fin_tete,
                                               std::size_t debut_queue) {
  const std::string_view tete = texte.substr(0, fin_tete), queue = texte.substr(debut_queue);
  std::optional<support::IndexSousChaines> index_tete, index_queue;
  auto deja_vue = [&](std::string_view ligne) {
    if (!index_tete) {
      index_tete.emplace(tete);
      index_queue.emplace(queue);
    }
    return index_tete->contient(ligne) || index_queue->contient(ligne);
  };
  std::vector<std::string_view> gardees;
  for (std::size_t depuis = 0; gardees.size() < MAX_LIGNES_ERREUR && depuis < texte.size();) {
    const std::size_t candidat = prochain_candidat(texte, depuis);
    if (candidat == std::string_view::npos) break;
    const Ligne ligne = ligne_autour(texte, depuis, candidat);
    const std::string_view contenu = texte.substr(ligne.debut, ligne.fin - ligne.debut);
    const bool dans_tete_ou_queue = ligne.fin <= fin_tete || ligne.debut >= debut_queue;
    if (!dans_tete_ou_queue && motif_erreur().trouve(contenu) && !deja_vue(contenu))
      gardees.push_back(contenu);
    depuis = ligne.suivante;
  }
  return gardees;
}

// Where a request gives no sandbox answer, VELQUIN_SANDBOX does, and then the machine.
bool confiner(const std::optional<bool>& demande) {
  if (demande) return *demande;
  if (const auto variable = support::interrupteur_env("VELQUIN_SANDBOX")) return *variable;
  return sandbox_disponible();
}

Json echec_preparation(const std::string& ligne, const std::string& message) {
  return {{"error", message}, {"command", ligne}, {"sandbox", "unavailable"}};
}

// Output bytes as text: invalid UTF-8 becomes U+FFFD, CR LF and lone CR become LF.
support::Octets decoder_sortie(support::Octets octets) {
  if (octets.size() == 0) return octets;  // an empty buffer may have no storage at all
  if (support::longueur_valide(octets.vue()) != octets.size())
    octets = support::Octets(support::reparer_utf8(octets.vue()));
  char* const debut = octets.data();
  char* const fin = debut + octets.size();
  char* retour = static_cast<char*>(std::memchr(debut, '\r', octets.size()));
  if (!retour) return octets;
  char* ecrit = retour;
  for (const char* lu = retour; lu != fin; ++lu) {
    if (*lu != '\r') {
      *ecrit++ = *lu;
    } else if (lu + 1 == fin || lu[1] != '\n') {
      *ecrit++ = '\n';
    }
  }
  octets.tronquer(static_cast<std::size_t>(ecrit - debut));
  return octets;
}

// Standard output, then (when not empty) standard error after an LF.
support::Octets joindre_sorties(support::Octets sortie, support::Octets erreurs) {
  if (erreurs.empty()) return sortie;
  if (sortie.empty()) return erreurs;
  sortie.ajouter("\n");
  sortie.ajouter(erreurs.vue());
  return sortie;
}

}  // namespace

long suggerer_delai(std::string_view commande) {
  const std::string ligne = support::rogner(commande);
  static const auto motifs = [] {
    std::vector<support::Regex> compiles;
    for (const auto& heuristique : HEURISTIQUES_DELAI)
      compiles.emplace_back(heuristique.motif, support::Regex::insensible);
    return compiles;
  }();
  for (std::size_t i = 0; i < motifs.size(); ++i) {
    if (motifs[i].trouve(ligne)) return HEURISTIQUES_DELAI[i].secondes;
  }
  return TIMEOUT_DEFAUT;
}

long delai_effectif(std::string_view commande, const Json& timeout) {
  const long demande = clamp_int(timeout, TIMEOUT_DEFAUT, 1, LONG_MAX);
  const long suggere = suggerer_delai(commande);
  const long accorde = demande <= TIMEOUT_DEFAUT && suggere > TIMEOUT_DEFAUT ? suggere : demande;
  return std::clamp(accorde, 1L, TIMEOUT_MAX);
}

std::string detail::pour_shell(std::string_view commande) {
  if (support::chercher_programme("python") || !support::chercher_programme("python3"))
    return std::string(commande);
  return motif_python().remplacer(commande, "python3");
}

std::variant<Preparation, std::string> preparer_execution(std::string_view commande, const fs::path& base,
                                                          const OptionsSandbox& options) {
  const std::string ligne = detail::pour_shell(support::rogner(commande));
  if (ligne.empty()) return std::string("commande vide");
  const fs::path dossier = resoudre_absolu(base);
  if (!confiner(options.sandbox)) return Preparation{ligne, true, "off", dossier, std::nullopt, {}};
  const auto backend = choisir_backend(options.sandbox_backend);
  if (!backend) {
    const auto connus = backends_disponibles();
    return "sandbox demandé mais aucun backend disponible (connus sur cette machine: " +
           (connus.empty() ? std::string("aucun") : support::joindre(connus, ", ")) + ")";
  }
  // The backends report a missing program, a bad folder or a failed profile by throwing.
  try {
    return preparer(ligne, dossier, options.sandbox_network, *backend);
  } catch (const std::runtime_error& erreur) {  // ErreurIntrouvable, std::system_error
    return std::string(erreur.what());
  } catch (const std::invalid_argument& erreur) {
    return std::string(erreur.what());
  }
}

Json run_command(std::string_view commande, const std::optional<fs::path>& base, const Json& timeout,
                 const OptionsSandbox& options, const support::Annulation* annulation) {
  const std::string ligne = detail::pour_shell(support::rogner(commande));
  if (ligne.empty()) return {{"error", "commande vide"}};
  const long delai = delai_effectif(ligne, timeout);
  std::error_code ignoree;
  const fs::path dossier = resoudre_absolu(base.value_or(fs::current_path(ignoree)));

  auto preparee = preparer_execution(ligne, dossier, options);
  if (const auto* message = std::get_if<std::string>(&preparee)) return echec_preparation(ligne, *message);
  const Preparation& preparation = std::get<Preparation>(preparee);

  support::Capture capture;
  try {
    capture = support::executer_capture(lancement_de(preparation), std::chrono::seconds(delai), annulation);
  } catch (const std::system_error& erreur) {
    nettoyer(preparation);
    return {{"error", erreur.what()}, {"command", ligne}, {"sandbox", preparation.meta}};
  }
  nettoyer(preparation);

  auto [sortie, tronquee] = detail::observer(
      joindre_sorties(decoder_sortie(std::move(capture.sortie)), decoder_sortie(std::move(capture.erreurs)))
          .vue());
  if (capture.delai_depasse) {
    return {{"error", "délai dépassé"},    {"command", ligne},  {"timeout", delai},
            {"output", std::move(sortie)}, {"truncated", true}, {"sandbox", preparation.meta}};
  }
  if (capture.interrompu) {
    return {{"error", std::string(ERREUR_INTERROMPUE)},
            {"command", ligne},
            {"output", std::move(sortie)},
            {"truncated", tronquee || capture.milieu_perdu},
            {"sandbox", preparation.meta}};
  }
  return {{"command", ligne},
          {"cwd", dossier.string()},
          {"exit_code", capture.code},
          {"output", std::move(sortie)},
          {"truncated", tronquee || capture.milieu_perdu},
          {"sandbox", preparation.meta}};
}

std::string formater_run(const Json& resultat) {
  std::string json = support::ecrire_json(resultat);
  if (!resultat.is_object() || !resultat.contains("exit_code")) return json;
  return "exit_code: " + support::ecrire_json(resultat["exit_code"]) + "\n" + json;
}

std::optional<long> exit_code_depuis(std::string_view texte) {
  constexpr std::string_view prefixe = "exit_code:";
  const std::string_view premiere = texte.substr(0, texte.find('\n'));
  if (premiere.substr(0, prefixe.size()) == prefixe)
    return entier_de(Json(std::string(premiere.substr(prefixe.size()))));
  const auto json = support::lire_json(texte);
  if (!json || !json->is_object() || !json->contains("exit_code")) return std::nullopt;
  return entier_de((*json)["exit_code"]);
}

std::pair<std::string, bool> detail::observer(std::string_view sortie) {
  if (!plus_de(sortie, TETE + QUEUE)) return {std::string(sortie), false};
  const std::size_t fin_tete = support::position_apres(sortie, TETE);
  const std::size_t debut_queue = support::position_des_derniers(sortie, QUEUE);
  std::string texte(sortie.substr(0, fin_tete));
  texte.append("\n").append(MARQUE_MILIEU).append("\n");
  const auto lignes = lignes_du_milieu(sortie, fin_tete, debut_queue);
  if (!lignes.empty()) {
    texte += '\n';
    for (const auto ligne : lignes) {
      const std::size_t coupe = support::position_apres(ligne, MAX_LIGNE_ERREUR);
      texte.append(ligne.substr(0, coupe)).append(coupe < ligne.size() ? "…\n" : "\n");
    }
  }
  texte.append(sortie.substr(debut_queue));
  return {std::move(texte), true};
}

support::Lancement lancement_de(const Preparation& preparation) {
  support::Lancement lancement;
  if (preparation.shell) {
    lancement.argv = {"/bin/sh", "-c", std::get<std::string>(preparation.args)};
  } else {
    lancement.argv = std::get<std::vector<std::string>>(preparation.args);
  }
  lancement.dossier = preparation.cwd;
  if (preparation.env) {
    lancement.environnement.emplace();
    for (const auto& [nom, valeur] : *preparation.env) lancement.environnement->push_back(nom + "=" + valeur);
  }
  return lancement;
}

void nettoyer(const Preparation& preparation) noexcept {
  for (const auto& fichier : preparation.cleanup) {
    std::error_code ignoree;
    fs::remove(fichier, ignoree);
  }
}

}  // namespace velquin::filesystem::operations
