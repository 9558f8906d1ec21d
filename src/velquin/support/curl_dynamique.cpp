#include "velquin/support/curl_dynamique.hpp"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace velquin::support {

namespace {

#ifdef VELQUIN_CURL_LIE

// The self-contained executable has libcurl linked in: there is no shared library to open.
ApiCurl charger() {
  ApiCurl api{&::curl_global_init,     &::curl_easy_init,        &::curl_easy_setopt,
              &::curl_easy_getinfo,    &::curl_easy_cleanup,     &::curl_easy_strerror,
              &::curl_multi_init,      &::curl_multi_add_handle, &::curl_multi_remove_handle,
              &::curl_multi_perform,   &::curl_multi_poll,       &::curl_multi_wakeup,
              &::curl_multi_info_read, &::curl_multi_strerror,   &::curl_multi_cleanup,
              &::curl_slist_append,    &::curl_slist_free_all};
  api.global_init(CURL_GLOBAL_DEFAULT);
  return api;
}

#else

template <typename Fonction>
void lier(void* bibliotheque, Fonction& cible, const char* nom) {
  void* symbole = ::dlsym(bibliotheque, nom);
  if (!symbole) throw std::runtime_error(std::string("libcurl incomplète : ") + nom + " introuvable");
  cible = reinterpret_cast<Fonction>(symbole);
}

ApiCurl charger() {
  void* bibliotheque = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!bibliotheque) throw std::runtime_error(std::string("libcurl introuvable : ") + ::dlerror());
  ApiCurl api{};
  lier(bibliotheque, api.global_init, "curl_global_init");
  lier(bibliotheque, api.easy_init, "curl_easy_init");
  lier(bibliotheque, api.easy_setopt, "curl_easy_setopt");
  lier(bibliotheque, api.easy_getinfo, "curl_easy_getinfo");
  lier(bibliotheque, api.easy_cleanup, "curl_easy_cleanup");
  lier(bibliotheque, api.easy_strerror, "curl_easy_strerror");
  lier(bibliotheque, api.multi_init, "curl_multi_init");
  lier(bibliotheque, api.multi_add_handle, "curl_multi_add_handle");
  lier(bibliotheque, api.multi_remove_handle, "curl_multi_remove_handle");
  lier(bibliotheque, api.multi_perform, "curl_multi_perform");
  lier(bibliotheque, api.multi_poll, "curl_multi_poll");
  lier(bibliotheque, api.multi_wakeup, "curl_multi_wakeup");
  lier(bibliotheque, api.multi_info_read, "curl_multi_info_read");
  lier(bibliotheque, api.multi_strerror, "curl_multi_strerror");
  lier(bibliotheque, api.multi_cleanup, "curl_multi_cleanup");
  lier(bibliotheque, api.slist_append, "curl_slist_append");
  lier(bibliotheque, api.slist_free_all, "curl_slist_free_all");
  // The library stays loaded for the life of the process: handles may outlive any owner we could pick.
  api.global_init(CURL_GLOBAL_DEFAULT);
  return api;
}

#endif

}  // namespace

const ApiCurl& curl() {
  static const ApiCurl api = charger();
  return api;
}

}  // namespace velquin::support
