#pragma once
// Code-point helpers. Every length and cut in velquin counts Unicode code points, never bytes, and no
// cut may split a UTF-8 sequence. Inputs are expected to be valid UTF-8 (run outside text through
// reparer_utf8 first); on invalid bytes the functions stay safe and count each bad byte as one.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velquin::support {

// Replaces every maximal invalid UTF-8 subpart by U+FFFD, as decoders with errors="replace" do.
std::string reparer_utf8(std::string_view octets);
// The same, leaving a valid text untouched (no copy of a large output that needs no repair).
void reparer_utf8_en_place(std::string& octets);
// The number of leading bytes that form valid UTF-8.
std::size_t longueur_valide(std::string_view octets);

std::size_t nb_caracteres(std::string_view texte);

// Byte offset after the first n code points / where the last n begin, for valid UTF-8.
std::size_t position_apres(std::string_view texte, std::size_t n);
std::size_t position_des_derniers(std::string_view texte, std::size_t n);
// The first / last n code points.
std::string premiers(std::string_view texte, std::size_t n);
std::string derniers(std::string_view texte, std::size_t n);

// The motif n times over.
std::string repeter(std::string_view motif, std::size_t n);

// The pieces with the separator between each two of them.
std::string joindre(const std::vector<std::string>& morceaux, std::string_view separateur);

// The pieces between line feeds, as views into `texte`: n line feeds give n + 1 pieces (a final line
// feed a last empty one, the empty text one empty piece), so that joined again with '\n' between
// them they give the text back. Only '\n' ends a piece: a carriage return stays in it.
std::vector<std::string_view> couper_aux_sauts(std::string_view texte);

// Unicode lower case (simple mapping, code point by code point).
std::string minuscules(std::string_view texte);

// Whitespace as programmers' string libraries see it: ASCII blanks and controls \t \n \v \f \r,
// the separators U+001C..U+001F, U+0085, U+00A0, the Unicode space separators, U+2028 and U+2029.
bool est_espace(char32_t c);
std::string rogner(std::string_view texte);
std::string rogner_gauche(std::string_view texte);
std::string rogner_droite(std::string_view texte);
bool est_blanc(std::string_view texte);

// Decodes one code point at `pos` and advances it; an invalid byte gives U+FFFD and advances by one.
char32_t lire_point(std::string_view texte, std::size_t& pos);
void ajouter_point(std::string& sortie, char32_t c);

}  // namespace velquin::support
