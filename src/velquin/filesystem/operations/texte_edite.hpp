#pragma once
// A file's text as the edit sees it, and the way one change goes back to the file's bytes.
//
// The edit matches what the model sends, which has LF line ends, so it works on the text with CR LF
// and a lone CR read as LF. Writing that text back would rewrite every line end of a CR LF file for
// a one-line change; the change is therefore spliced into the bytes as they are on disk instead:
// every byte outside the replaced stretch stays as it was, and the inserted text takes the file's
// own line end.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velquin::filesystem::operations {

class TexteEdite {
 public:
  // Offsets into texte().
  struct Ligne {
    std::size_t debut = 0;
    std::size_t fin_texte = 0;  // where the line end begins
    std::size_t fin = 0;        // after the line end; fin_texte for a last line that has none
  };

  // Throws std::runtime_error, naming `chemin`, when `octets` is not valid UTF-8: text decoded with
  // replacement characters would corrupt the file once written back.
  TexteEdite(std::string octets, const std::filesystem::path& chemin);

  const std::string& texte() const { return texte_; }
  // The lines of decouper_lignes, with where each one and its line end lie in texte().
  const std::vector<Ligne>& lignes() const { return lignes_; }
  std::string_view contenu(const Ligne& ligne) const;
  std::vector<std::string> contenus() const;

  // The file's bytes with texte()[debut, fin) replaced by `remplacement`, each LF of which that does
  // not follow a CR is written as the file's first line end (CR LF, CR, or LF when it has none).
  std::string remplacer(std::size_t debut, std::size_t fin, std::string_view remplacement) const;

 private:
  std::size_t vers_octets(std::size_t position) const;

  std::string octets_;
  std::string texte_;
  std::vector<std::size_t> fusions_;  // offsets in texte_ of the LFs that stand for a CR LF
  std::string fin_de_ligne_ = "\n";
  std::vector<Ligne> lignes_;
};

}  // namespace velquin::filesystem::operations
