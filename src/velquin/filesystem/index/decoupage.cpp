#include "velquin/filesystem/index/decoupage.hpp"

#include <sqlite3.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

namespace velquin::filesystem::index {

// What the stand-in shares with the object that feeds it. FTS5 keeps the stand-in until the
// connection closes, which may come after that object is gone: both hold it. Outside the anonymous
// namespace, since DecoupageParallele::Etat, declared in the header, holds one.
struct Remplacant {
  fts5_tokenizer module{};
  void* donnees = nullptr;
  std::vector<std::string> arguments;
  // Neither the texts nor the tokens are owned: both must outlive the list, until attendre()
  // replaces it or the destructor clears it.
  std::vector<std::pair<std::string_view, const Jetons*>> attendus;
  std::size_t repris = 0;

  // Same address and size is tested first, which spares comparing the bytes; an equal text stored
  // elsewhere matches too. An entry with null tokens is skipped, leaving that text to the real
  // tokenizer.
  const Jetons* trouver(std::string_view texte) {
    for (const auto& [attendu, jetons] : attendus) {
      if (jetons != nullptr &&
          ((attendu.data() == texte.data() && attendu.size() == texte.size()) || attendu == texte)) {
        ++repris;
        return jetons;
      }
    }
    return nullptr;
  }
};

namespace {

// One stand-in tokenizer: the real one, made with the table's arguments, beside it.
struct Instance {
  // Owned by the instance and given back in supprimer().
  Fts5Tokenizer* reel = nullptr;
  std::shared_ptr<Remplacant> remplacant;
  bool fidele = false;  // made with the arguments the tokens were made with
};

// The pointers borrow from `arguments`, which must stay unchanged while they are used.
std::vector<const char*> pointeurs(const std::vector<std::string>& arguments) {
  std::vector<const char*> resultat;
  resultat.reserve(arguments.size());
  for (const auto& argument : arguments) resultat.push_back(argument.c_str());
  return resultat;
}

int creer(void* donnees, const char** arguments, int nombre, Fts5Tokenizer** sortie) {
  auto instance = std::make_unique<Instance>();
  instance->remplacant = *static_cast<std::shared_ptr<Remplacant>*>(donnees);
  const Remplacant& remplacant = *instance->remplacant;
  const int code = remplacant.module.xCreate(remplacant.donnees, arguments, nombre, &instance->reel);
  if (code != SQLITE_OK) return code;
  // A table declared with other arguments would cut the same text differently, so its instances do
  // not replay.
  instance->fidele = std::vector<std::string>(arguments, arguments + nombre) == remplacant.arguments;
  *sortie = reinterpret_cast<Fts5Tokenizer*>(instance.release());
  return SQLITE_OK;
}

void supprimer(Fts5Tokenizer* tokenizer) {
  const std::unique_ptr<Instance> instance(reinterpret_cast<Instance*>(tokenizer));
  // Runs while the instance still holds its share of `remplacant`, where the function pointer
  // lives.
  instance->remplacant->module.xDelete(instance->reel);
}

using Rappel = int (*)(void*, int, const char*, int, int, int);

// Marks a token at the same position as the one before. Lengths come from non-negative ints, so
// the top bit is free: a marked token of 5 bytes is stored as 0x80000005.
constexpr std::uint32_t MEME_PLACE = 0x80000000U;

// Precedes the bytes of each token in Jetons::octets; `de` and `a` are the offsets the tokenizer
// reported for it.
struct Entete {
  std::uint32_t longueur;
  std::int32_t de;
  std::int32_t a;
};

// Walks the records noter() wrote and hands each to FTS5 as the tokenizer would have. A code other
// than SQLITE_OK from the callback stops the walk and is returned.
int rejouer(const Jetons& jetons, void* contexte, Rappel rappel) {
  const std::string& octets = jetons.octets;
  for (std::size_t pos = 0; pos + sizeof(Entete) <= octets.size();) {
    Entete entete{};
    // Copied out because headers are not aligned: after a token of 5 bytes the next one starts at
    // 12 + 5 = 17.
    std::memcpy(&entete, octets.data() + pos, sizeof entete);
    pos += sizeof entete;
    const std::uint32_t longueur = entete.longueur & ~MEME_PLACE;
    const int drapeaux = (entete.longueur & MEME_PLACE) != 0 ? FTS5_TOKEN_COLOCATED : 0;
    const int code =
        rappel(contexte, drapeaux, octets.data() + pos, static_cast<int>(longueur), entete.de, entete.a);
    if (code != SQLITE_OK) return code;
    pos += longueur;
  }
  return SQLITE_OK;
}

int decouper_texte(Fts5Tokenizer* tokenizer, void* contexte, int drapeaux, const char* texte, int longueur,
                   Rappel rappel) {
  auto& instance = *reinterpret_cast<Instance*>(tokenizer);
  Remplacant& remplacant = *instance.remplacant;
  // Tokens were made in document mode, so queries and other requests go to the real tokenizer.
  if (instance.fidele && (drapeaux & FTS5_TOKENIZE_DOCUMENT) != 0) {
    const std::string_view vu(texte != nullptr ? texte : "", static_cast<std::size_t>(longueur));
    if (const Jetons* jetons = remplacant.trouver(vu)) return rejouer(*jetons, contexte, rappel);
  }
  return remplacant.module.xTokenize(instance.reel, contexte, drapeaux, texte, longueur, rappel);
}

// Drops only the share FTS5 held; the rest lives on while an instance or the DecoupageParallele
// has its own.
void oublier(void* donnees) { delete static_cast<std::shared_ptr<Remplacant>*>(donnees); }

// A flag this code does not know fails the tokenizing: the text is then tokenized when inserted.
int noter(void* contexte, int drapeaux, const char* jeton, int longueur, int de, int a) {
  if ((drapeaux & ~FTS5_TOKEN_COLOCATED) != 0 || longueur < 0) return SQLITE_ERROR;
  const Entete entete{static_cast<std::uint32_t>(longueur) | (drapeaux != 0 ? MEME_PLACE : 0), de, a};
  std::string& octets = static_cast<Jetons*>(contexte)->octets;
  octets.append(reinterpret_cast<const char*>(&entete), sizeof entete);
  octets.append(jeton, static_cast<std::size_t>(longueur));
  return SQLITE_OK;
}

// FTS5 hands out its interface through SQL: the statement is given the address of `api` and fills
// it when stepped. The error code is read before the statement is finalized, and finalizing comes
// before any throw so that it is not leaked.
fts5_api* api_de(Connexion& connexion) {
  fts5_api* api = nullptr;
  sqlite3_stmt* requete = nullptr;
  int code = sqlite3_prepare_v2(connexion.brut(), "SELECT fts5(?1)", -1, &requete, nullptr);
  if (code == SQLITE_OK)
    code = sqlite3_bind_pointer(requete, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  if (code == SQLITE_OK)
    code = sqlite3_step(requete) == SQLITE_ROW ? SQLITE_OK : sqlite3_errcode(connexion.brut());
  sqlite3_finalize(requete);
  if (code != SQLITE_OK) connexion.echouer(code);
  if (api == nullptr) throw ErreurIndex("FTS5 indisponible", 0);
  return api;
}

}  // namespace

struct DecoupageParallele::Etat {
  std::shared_ptr<Remplacant> remplacant = std::make_shared<Remplacant>();
  std::vector<Fts5Tokenizer*> fils;

  // Also runs when the constructor throws halfway, freeing the tokenizers made so far.
  ~Etat() {
    for (Fts5Tokenizer* tokenizer : fils) remplacant->module.xDelete(tokenizer);
  }
};

DecoupageParallele::DecoupageParallele(Connexion& connexion, const std::string& nom,
                                       const std::vector<std::string>& arguments, std::size_t fils)
    : etat_(std::make_unique<Etat>()) {
  fts5_api* api = api_de(connexion);
  Remplacant& remplacant = *etat_->remplacant;
  remplacant.arguments = arguments;
  if (api->xFindTokenizer(api, nom.c_str(), &remplacant.donnees, &remplacant.module) != SQLITE_OK)
    throw ErreurIndex("tokenizer FTS5 introuvable : " + nom, 0);
  std::vector<const char*> args = pointeurs(arguments);
  for (std::size_t fil = 0; fil < fils; ++fil) {
    Fts5Tokenizer* tokenizer = nullptr;
    const int code =
        remplacant.module.xCreate(remplacant.donnees, args.data(), static_cast<int>(args.size()), &tokenizer);
    if (code != SQLITE_OK) throw ErreurIndex("tokenizer FTS5 inutilisable : " + nom, code);
    etat_->fils.push_back(tokenizer);
  }
  fts5_tokenizer module{creer, supprimer, decouper_texte};
  // A share on the heap, which oublier() deletes when FTS5 lets go of the module; if registration
  // fails it is deleted here.
  auto* partage = new std::shared_ptr<Remplacant>(etat_->remplacant);
  const int code = api->xCreateTokenizer(api, nom.c_str(), partage, &module, oublier);
  if (code != SQLITE_OK) {
    delete partage;
    connexion.echouer(code);
  }
}

DecoupageParallele::~DecoupageParallele() { etat_->remplacant->attendus.clear(); }

// Each thread needs its own `fil`, since a tokenizer instance is not shared. No value means the
// text is left to be tokenized at insertion, as when its size does not fit the int FTS5 takes.
std::optional<Jetons> DecoupageParallele::decouper(std::size_t fil, std::string_view texte) const {
  if (texte.size() > INT_MAX) return std::nullopt;
  Jetons jetons;
  const Remplacant& remplacant = *etat_->remplacant;
  if (remplacant.module.xTokenize(etat_->fils.at(fil), &jetons, FTS5_TOKENIZE_DOCUMENT, texte.data(),
                                  static_cast<int>(texte.size()), noter) != SQLITE_OK)
    return std::nullopt;
  // Tokens may wait long before they are replayed, so spare capacity is given back.
  jetons.octets.shrink_to_fit();
  return jetons;
}

void DecoupageParallele::attendre(std::vector<std::pair<std::string_view, const Jetons*>> textes) {
  etat_->remplacant->attendus = std::move(textes);
}

std::size_t DecoupageParallele::repris() const { return etat_->remplacant->repris; }

}  // namespace velquin::filesystem::index
