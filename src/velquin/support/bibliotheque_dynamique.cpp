#include "velquin/support/bibliotheque_dynamique.hpp"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace velquin::support {

Bibliotheque::Bibliotheque(const char* fichier, const char* nom)
    : poignee_(::dlopen(fichier, RTLD_NOW | RTLD_LOCAL)), nom_(nom) {
  if (poignee_ == nullptr) throw std::runtime_error(std::string(nom) + " introuvable : " + ::dlerror());
}

void* Bibliotheque::adresse(const char* symbole) const {
  void* trouve = ::dlsym(poignee_, symbole);
  if (trouve == nullptr)
    throw std::runtime_error(std::string(nom_) + " incomplète : " + symbole + " introuvable");
  return trouve;
}

}  // namespace velquin::support
