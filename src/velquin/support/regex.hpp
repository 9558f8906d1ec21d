#pragma once
// Regular expressions over PCRE2, compiled with UTF and UCP so that \b, \w, \d, \s and caseless
// matching follow Unicode, as the Python-style patterns of the program expect. Two syntax points
// differ from that style: the end of the text is \z (PCRE2's \Z also matches before a final LF), and
// a quantifier needs its lower bound ({0,3}, not {,3}). Newlines are LF only.
//
// A Regex is compiled once and immutable afterwards; copies share the compiled code. Any number of
// threads may match with the same Regex at once. Subjects may hold invalid UTF-8: invalid bytes never
// match a character class or a literal but never make matching fail either. Every position is a
// byte offset into the subject.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquin::support {

class Regex {
 public:
  enum Option : unsigned { aucune = 0, insensible = 1, multiligne = 2, point_tout = 4 };

  struct Correspondance {
    std::size_t debut = 0;
    std::size_t fin = 0;
    // Byte ranges numbered as in the pattern: groupes[0] is the whole match, groupes[n] the n-th
    // capturing group, empty when that group took no part in the match.
    std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groupes;

    // The matched text; `sujet` must be the text that was searched.
    std::string_view texte(std::string_view sujet) const { return sujet.substr(debut, fin - debut); }
    // Group n's text, or nothing when the group does not exist or took no part in the match.
    std::optional<std::string_view> groupe(std::string_view sujet, std::size_t n) const;
  };

  // Throws std::invalid_argument with the engine's message and the position ("... at position N")
  // when the pattern does not compile; grep shows that message to the model.
  explicit Regex(std::string_view motif, unsigned options = aucune);

  // The first match that starts at or after byte `depuis` (look-behind still sees the text before it).
  // Matching throws std::runtime_error only when the engine gives up (its backtracking limits,
  // reached by a pathological pattern).
  std::optional<Correspondance> chercher(std::string_view sujet, std::size_t depuis = 0) const;
  bool trouve(std::string_view sujet) const;

  // Every non-overlapping match, left to right. An empty match is allowed right after a non-empty
  // one; after an empty match the search resumes at the same place but must not match empty there,
  // so it moves on by one code point (one byte over invalid UTF-8).
  std::vector<Correspondance> toutes(std::string_view sujet) const;

  // Every match of toutes() replaced by `remplacement`, taken literally.
  std::string remplacer(std::string_view sujet, std::string_view remplacement) const;

 private:
  struct Code;
  std::optional<Correspondance> executer(std::string_view sujet, std::size_t depuis, unsigned drapeaux) const;

  std::shared_ptr<const Code> code_;
};

}  // namespace velquin::support
