/*
 * Gives the tests temporary folders and environment variables that are undone on destruction,
 * simple file reading and writing, and a way to run a program and collect its output. A run builds
 * the child's environment as a separate list, so the variables of the test process stay untouched.
 * VariableTemporaire, in contrast, changes the test process itself, and later runs inherit that
 * change.
 */
#include "commun/outils_test.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "velquin/support/processus.hpp"

extern char** environ;

namespace velquin::tests {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

[[noreturn]] void echec_systeme(int code, const std::string& quoi) {
  throw std::system_error(code, std::generic_category(), quoi);
}

std::vector<std::string> environnement(const std::vector<std::pair<std::string, std::string>>& en_plus,
                                       const std::vector<std::string>& a_retirer) {
  // A variable being replaced is dropped here as well, otherwise the child would receive both the
  // old and the new value. A name both removed and added ends up present with the added value.
  auto ecarte = [&](std::string_view nom) {
    return std::find(a_retirer.begin(), a_retirer.end(), nom) != a_retirer.end() ||
           std::any_of(en_plus.begin(), en_plus.end(), [&](const auto& v) { return v.first == nom; });
  };
  std::vector<std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view variable = *e;
    if (!ecarte(variable.substr(0, variable.find('=')))) variables.emplace_back(variable);
  }
  for (const auto& [nom, valeur] : en_plus) {
    variables.push_back(nom);
    variables.back().append("=").append(valeur);
  }
  return variables;
}

}  // namespace

DossierTemporaire::DossierTemporaire() {
  std::string modele = "/tmp/velquin-test-XXXXXX";
  // mkdtemp creates the folder and writes its unique name over the X's in place, which is why
  // `modele` is copied to `chemin_` only afterwards.
  if (mkdtemp(modele.data()) == nullptr) echec_systeme(errno, "mkdtemp");
  chemin_ = modele;
}

DossierTemporaire::~DossierTemporaire() {
  std::error_code ignoree;
  // The error_code form reports a failure without throwing, as an exception leaving a destructor
  // would end the process.
  fs::remove_all(chemin_, ignoree);
}

ResultatProcessus executer_processus(const std::vector<std::string>& argv,
                                     const std::vector<std::pair<std::string, std::string>>& env_en_plus,
                                     const std::string& entree, milliseconds delai, const fs::path& dossier,
                                     const std::vector<std::string>& a_retirer,
                                     std::optional<milliseconds> sigint_apres) {
  support::Lancement lancement;
  lancement.argv = argv;
  if (!dossier.empty()) lancement.dossier = dossier;
  lancement.environnement = environnement(env_en_plus, a_retirer);
  lancement.entree = entree;
  lancement.sigint_apres = sigint_apres;
  auto capture = support::executer_capture(lancement, delai);
  // The timeout is tested first and wins over the code. A negative code takes the shell's form for
  // a death by signal: -9 becomes 128 + 9 = 137.
  const int statut = capture.delai_depasse ? -1 : capture.code < 0 ? 128 - capture.code : capture.code;
  return {statut, capture.sortie.texte(), capture.erreurs.texte()};
}

void ecrire(const std::filesystem::path& chemin, const std::string& contenu) {
  std::filesystem::create_directories(chemin.parent_path());
  // The temporary stream closes at the end of this statement, so the content can be read back on
  // return. An existing file is replaced.
  std::ofstream(chemin, std::ios::binary) << contenu;
}

VariableTemporaire::VariableTemporaire(std::string nom, const std::optional<std::string>& valeur)
    : nom_(std::move(nom)) {
  // The old value must be saved before the change, since setenv may invalidate the pointer from
  // getenv. Nothing saved means the variable did not exist, and the destructor then unsets it.
  if (const char* avant = std::getenv(nom_.c_str())) avant_ = avant;
  if (valeur) {
    ::setenv(nom_.c_str(), valeur->c_str(), 1);
  } else {
    ::unsetenv(nom_.c_str());
  }
}

VariableTemporaire::~VariableTemporaire() {
  if (avant_) {
    ::setenv(nom_.c_str(), avant_->c_str(), 1);
  } else {
    ::unsetenv(nom_.c_str());
  }
}

std::string lire(const std::filesystem::path& chemin) {
  std::ostringstream octets;
  // A file that cannot be opened gives an empty string, the same as an empty file.
  octets << std::ifstream(chemin, std::ios::binary).rdbuf();
  return octets.str();
}

}  // namespace velquin::tests
