#include "velquin/support/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <stdexcept>

namespace velquin::support {

namespace {

std::string message_pcre2(int code) {
  PCRE2_UCHAR tampon[256];
  const int longueur = pcre2_get_error_message(code, tampon, sizeof tampon);
  if (longueur < 0) return "PCRE2 error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(tampon), static_cast<std::size_t>(longueur));
}

std::uint32_t options_pcre2(unsigned options) {
  std::uint32_t resultat = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (options & Regex::insensible) resultat |= PCRE2_CASELESS;
  if (options & Regex::multiligne) resultat |= PCRE2_MULTILINE;
  if (options & Regex::point_tout) resultat |= PCRE2_DOTALL;
  return resultat;
}

// An empty view may have a null data pointer, which the engine refuses even with length 0.
PCRE2_SPTR unites(std::string_view texte) {
  return reinterpret_cast<PCRE2_SPTR>(texte.empty() ? "" : texte.data());
}

struct LibererDonnees {
  void operator()(pcre2_match_data* donnees) const { pcre2_match_data_free(donnees); }
};

// Match data is the engine's only mutable state; one block per thread, grown to the largest pattern
// the thread has used, keeps matching free of locks and of an allocation per call.
pcre2_match_data* donnees_du_fil(std::uint32_t paires) {
  thread_local std::unique_ptr<pcre2_match_data, LibererDonnees> donnees;
  if (!donnees || pcre2_get_ovector_count(donnees.get()) < paires) {
    donnees.reset(pcre2_match_data_create(paires, nullptr));
    if (!donnees) throw std::bad_alloc();
  }
  return donnees.get();
}

}  // namespace

struct Regex::Code {
  pcre2_code* compile = nullptr;
  std::uint32_t paires = 1;  // the whole match and each capturing group

  Code() = default;
  Code(const Code&) = delete;
  Code& operator=(const Code&) = delete;
  ~Code() { pcre2_code_free(compile); }
};

Regex::Regex(std::string_view motif, unsigned options) {
  std::unique_ptr<pcre2_compile_context, void (*)(pcre2_compile_context*)> contexte(
      pcre2_compile_context_create(nullptr), pcre2_compile_context_free);
  if (!contexte) throw std::bad_alloc();
  pcre2_set_newline(contexte.get(), PCRE2_NEWLINE_LF);

  auto code = std::make_shared<Code>();
  int erreur = 0;
  PCRE2_SIZE position = 0;
  code->compile =
      pcre2_compile(unites(motif), motif.size(), options_pcre2(options), &erreur, &position, contexte.get());
  if (!code->compile) {
    throw std::invalid_argument(message_pcre2(erreur) + " at position " + std::to_string(position));
  }
  std::uint32_t groupes = 0;
  pcre2_pattern_info(code->compile, PCRE2_INFO_CAPTURECOUNT, &groupes);
  code->paires = groupes + 1;
  // Where the library was built without JIT this fails and matching interprets the pattern.
  pcre2_jit_compile(code->compile, PCRE2_JIT_COMPLETE);
  code_ = std::move(code);
}

std::optional<std::string_view> Regex::Correspondance::groupe(std::string_view sujet, std::size_t n) const {
  if (n >= groupes.size() || !groupes[n]) return std::nullopt;
  return sujet.substr(groupes[n]->first, groupes[n]->second - groupes[n]->first);
}

std::optional<Regex::Correspondance> Regex::executer(std::string_view sujet, std::size_t depuis,
                                                     unsigned drapeaux) const {
  if (depuis > sujet.size()) return std::nullopt;
  pcre2_match_data* donnees = donnees_du_fil(code_->paires);
  int resultat = pcre2_match(code_->compile, unites(sujet), sujet.size(), depuis, drapeaux, donnees, nullptr);
  // The JIT's default stack is small; the interpreter keeps its frames on the heap and goes further.
  if (resultat == PCRE2_ERROR_JIT_STACKLIMIT) {
    resultat = pcre2_match(code_->compile, unites(sujet), sujet.size(), depuis, drapeaux | PCRE2_NO_JIT,
                           donnees, nullptr);
  }
  if (resultat == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (resultat < 0) throw std::runtime_error(message_pcre2(resultat));

  const PCRE2_SIZE* vecteur = pcre2_get_ovector_pointer(donnees);
  Correspondance correspondance;
  correspondance.debut = vecteur[0];
  correspondance.fin = vecteur[1];
  correspondance.groupes.reserve(code_->paires);
  for (std::size_t i = 0; i < code_->paires; ++i) {
    if (vecteur[2 * i] == PCRE2_UNSET) {
      correspondance.groupes.emplace_back();
    } else {
      correspondance.groupes.emplace_back(std::pair{vecteur[2 * i], vecteur[2 * i + 1]});
    }
  }
  return correspondance;
}

std::optional<Regex::Correspondance> Regex::chercher(std::string_view sujet, std::size_t depuis) const {
  return executer(sujet, depuis, 0);
}

bool Regex::trouve(std::string_view sujet) const { return chercher(sujet).has_value(); }

std::vector<Regex::Correspondance> Regex::toutes(std::string_view sujet) const {
  std::vector<Correspondance> resultat;
  std::size_t position = 0;
  unsigned drapeaux = 0;
  while (auto correspondance = executer(sujet, position, drapeaux)) {
    position = correspondance->fin;
    // The engine itself steps over the next code point when nothing non-empty starts here.
    drapeaux = correspondance->debut == correspondance->fin ? PCRE2_NOTEMPTY_ATSTART : 0;
    resultat.push_back(std::move(*correspondance));
  }
  return resultat;
}

std::string Regex::remplacer(std::string_view sujet, std::string_view remplacement) const {
  std::string sortie;
  std::size_t position = 0;
  for (const auto& correspondance : toutes(sujet)) {
    sortie.append(sujet.substr(position, correspondance.debut - position));
    sortie.append(remplacement);
    position = correspondance.fin;
  }
  sortie.append(sujet.substr(position));
  return sortie;
}

}  // namespace velquin::support
