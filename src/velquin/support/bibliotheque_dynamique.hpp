#pragma once
// Libraries loaded on first use rather than at exec: each large library linked into the executable
// costs every start, `velquin --version` included, though most commands never reach it.
//
// The self-contained executable carries them inside itself, as one shared object
// (src/bibliotheques_embarquees): every Bibliotheque then opens that object, copied into memory,
// whatever file it names. Linked in at build time instead, their tables of pointers (OpenSSL's alone
// fill some 340 KiB) would be relocated at every start, one page fault per page.

namespace velquin::support {

class Bibliotheque {
 public:
  // dlopen of `fichier`, or of the carried object; the library stays loaded for the life of the
  // process, since what it handed out may outlive any owner we could pick. Throws std::runtime_error
  // "{nom} introuvable : …".
  Bibliotheque(const char* fichier, const char* nom);

  // Throws std::runtime_error "{nom} incomplète : {symbole} introuvable".
  template <typename Fonction>
  void lier(Fonction& cible, const char* symbole) const {
    cible = reinterpret_cast<Fonction>(adresse(symbole));
  }

 private:
  void* adresse(const char* symbole) const;

  void* poignee_;
  const char* nom_;
};

}  // namespace velquin::support
