/*
 * Binds the libcurl functions into one table on first use, and runs curl_global_init before any
 * caller can reach the table to make a handle.
 */
#include "velquin/support/curl_dynamique.hpp"

#include "velquin/support/bibliotheque_dynamique.hpp"

namespace velquin::support {

namespace {

ApiCurl charger() {
  const Bibliotheque bibliotheque("libcurl.so.4", "libcurl");
  ApiCurl api{};
#define VELQUIN_LIER_CURL(nom) bibliotheque.lier(api.nom, "curl_" #nom);
  VELQUIN_FONCTIONS_CURL(VELQUIN_LIER_CURL)
#undef VELQUIN_LIER_CURL
  api.global_init(CURL_GLOBAL_DEFAULT);
  return api;
}

}  // namespace

const ApiCurl& curl() {
  static const ApiCurl api = charger();
  return api;
}

}  // namespace velquin::support
