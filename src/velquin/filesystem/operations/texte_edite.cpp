#include "velquin/filesystem/operations/texte_edite.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>

#include "velquin/filesystem/operations/parcours.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::filesystem::operations {

namespace {

constexpr char32_t CARACTERE_REMPLACEMENT = 0xFFFD;

// The offset of the first byte that does not begin a valid sequence. lire_point gives U+FFFD for an
// invalid byte and moves on by one; a genuine U+FFFD takes three bytes.
std::optional<std::size_t> premier_octet_invalide(std::string_view octets) {
  for (std::size_t pos = 0; pos < octets.size();) {
    const std::size_t debut = pos;
    if (support::lire_point(octets, pos) == CARACTERE_REMPLACEMENT && pos == debut + 1) return debut;
  }
  return std::nullopt;
}

std::string message_decodage(const std::filesystem::path& chemin, std::string_view octets,
                             std::size_t position) {
  char octet[8];
  std::snprintf(octet, sizeof octet, "0x%02x", static_cast<unsigned char>(octets[position]));
  return chemin.string() + " : UTF-8 invalide (octet " + octet + " en position " + std::to_string(position) +
         ")";
}

std::string premiere_fin_de_ligne(std::string_view octets) {
  const auto pos = octets.find_first_of("\r\n");
  if (pos == std::string_view::npos) return "\n";
  if (octets[pos] == '\n') return "\n";
  return octets.substr(pos + 1, 1) == "\n" ? "\r\n" : "\r";
}

}  // namespace

TexteEdite::TexteEdite(std::string octets, const std::filesystem::path& chemin) : octets_(std::move(octets)) {
  if (const auto invalide = premier_octet_invalide(octets_))
    throw std::runtime_error(message_decodage(chemin, octets_, *invalide));
  fin_de_ligne_ = premiere_fin_de_ligne(octets_);
  texte_.reserve(octets_.size());
  for (std::size_t i = 0; i < octets_.size(); ++i) {
    if (octets_[i] != '\r') {
      texte_ += octets_[i];
      continue;
    }
    if (i + 1 < octets_.size() && octets_[i + 1] == '\n') {
      fusions_.push_back(texte_.size());
      ++i;
    }
    texte_ += '\n';
  }
  // The text is valid UTF-8, so each line's content is found at its place, and its line end is the
  // one code point after it (no CR is left to pair with an LF).
  std::size_t debut = 0;
  for (const std::string& ligne : decouper_lignes(texte_)) {
    const std::size_t fin_texte = debut + ligne.size();
    std::size_t fin = fin_texte;
    if (fin < texte_.size()) support::lire_point(texte_, fin);
    lignes_.push_back({debut, fin_texte, fin});
    debut = fin;
  }
}

std::string_view TexteEdite::contenu(const Ligne& ligne) const {
  return std::string_view(texte_).substr(ligne.debut, ligne.fin_texte - ligne.debut);
}

std::vector<std::string> TexteEdite::contenus() const {
  std::vector<std::string> resultat;
  resultat.reserve(lignes_.size());
  for (const Ligne& ligne : lignes_) resultat.emplace_back(contenu(ligne));
  return resultat;
}

std::string TexteEdite::remplacer(std::size_t debut, std::size_t fin, std::string_view remplacement) const {
  std::string sortie = octets_.substr(0, vers_octets(debut));
  for (std::size_t i = 0; i < remplacement.size(); ++i) {
    if (remplacement[i] == '\n' && (i == 0 || remplacement[i - 1] != '\r'))
      sortie += fin_de_ligne_;
    else
      sortie += remplacement[i];
  }
  sortie += octets_.substr(vers_octets(fin));
  return sortie;
}

// Each CR LF read as one LF before `position` puts the bytes one further on.
std::size_t TexteEdite::vers_octets(std::size_t position) const {
  return position + static_cast<std::size_t>(std::lower_bound(fusions_.begin(), fusions_.end(), position) -
                                             fusions_.begin());
}

}  // namespace velquin::filesystem::operations
