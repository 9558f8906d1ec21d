#pragma once
// The index's tokenizer run on the threads that read the files of a rebuild, instead of on the one
// thread that writes: FTS5 tokenizes each inserted text itself, on the writing connection, which
// makes the tokenizing a good part of the one writer's time.
//
// On one connection, the tokenizer the table names is replaced by a stand-in that hands FTS5, for a
// text awaited with its tokens, those tokens, and tokenizes anything else with the real tokenizer
// (queries, snippets, the rows a delete takes out). The tokens come from the real tokenizer too,
// with the table's own arguments, so the index is the one FTS5 alone would build; a text that is
// not byte for byte one awaited is tokenized again. The database file is untouched by the stand-in:
// any other connection or tool reads it as it is.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velquin/filesystem/index/sqlite.hpp"

namespace velquin::filesystem::index {

// The tokens of one text, as the tokenizer gave them, one after the other in one buffer: for each,
// its length (the top bit set for a token at the same place as the one before), the start and end
// of the bytes of the text it stands for, then its own bytes. A list of small records would take
// four times the memory of the text it comes from, for every file waiting to be written.
struct Jetons {
  std::string octets;
};

class DecoupageParallele {
 public:
  // The tokenizer named `nom` with `arguments` (the table's tokenize option) is replaced on
  // `connexion`, before the table that names it is created there; `fils` tokenizers are made for
  // the threads that will call `decouper`. Throws ErreurIndex when FTS5 or the tokenizer is missing.
  DecoupageParallele(Connexion& connexion, const std::string& nom, const std::vector<std::string>& arguments,
                     std::size_t fils);
  ~DecoupageParallele();
  DecoupageParallele(const DecoupageParallele&) = delete;
  DecoupageParallele& operator=(const DecoupageParallele&) = delete;

  // On thread `fil` (0 to fils - 1), at most one call per thread at a time. Nothing when the
  // tokenizer fails or the text is too long for its interface: it is then tokenized when inserted.
  std::optional<Jetons> decouper(std::size_t fil, std::string_view texte) const;

  // The texts the next statements hand FTS5, each with its tokens; both must stay alive and
  // unchanged until the next call. On the connection's thread.
  void attendre(std::vector<std::pair<std::string_view, const Jetons*>> textes);

  // How many texts the stand-in took from `attendre` rather than tokenize, since this object began.
  std::size_t repris() const;

 private:
  struct Etat;
  std::unique_ptr<Etat> etat_;
};

}  // namespace velquin::filesystem::index
