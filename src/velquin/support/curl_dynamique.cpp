#include "velquin/support/curl_dynamique.hpp"

#include "velquin/support/bibliotheque_dynamique.hpp"

namespace velquin::support {

namespace {

#ifdef VELQUIN_BIBLIOTHEQUES_LIEES

// The self-contained executable has libcurl linked in: there is no shared library to open.
ApiCurl charger() {
  ApiCurl api{&::curl_global_init,         &::curl_easy_init,       &::curl_easy_setopt,
              &::curl_easy_getinfo,        &::curl_easy_cleanup,    &::curl_easy_reset,
              &::curl_easy_strerror,       &::curl_multi_init,      &::curl_multi_add_handle,
              &::curl_multi_remove_handle, &::curl_multi_perform,   &::curl_multi_poll,
              &::curl_multi_wakeup,        &::curl_multi_info_read, &::curl_multi_strerror,
              &::curl_multi_cleanup,       &::curl_slist_append,    &::curl_slist_free_all};
  api.global_init(CURL_GLOBAL_DEFAULT);
  return api;
}

#else

ApiCurl charger() {
  const Bibliotheque bibliotheque("libcurl.so.4", "libcurl");
  ApiCurl api{};
  bibliotheque.lier(api.global_init, "curl_global_init");
  bibliotheque.lier(api.easy_init, "curl_easy_init");
  bibliotheque.lier(api.easy_setopt, "curl_easy_setopt");
  bibliotheque.lier(api.easy_getinfo, "curl_easy_getinfo");
  bibliotheque.lier(api.easy_cleanup, "curl_easy_cleanup");
  bibliotheque.lier(api.easy_reset, "curl_easy_reset");
  bibliotheque.lier(api.easy_strerror, "curl_easy_strerror");
  bibliotheque.lier(api.multi_init, "curl_multi_init");
  bibliotheque.lier(api.multi_add_handle, "curl_multi_add_handle");
  bibliotheque.lier(api.multi_remove_handle, "curl_multi_remove_handle");
  bibliotheque.lier(api.multi_perform, "curl_multi_perform");
  bibliotheque.lier(api.multi_poll, "curl_multi_poll");
  bibliotheque.lier(api.multi_wakeup, "curl_multi_wakeup");
  bibliotheque.lier(api.multi_info_read, "curl_multi_info_read");
  bibliotheque.lier(api.multi_strerror, "curl_multi_strerror");
  bibliotheque.lier(api.multi_cleanup, "curl_multi_cleanup");
  bibliotheque.lier(api.slist_append, "curl_slist_append");
  bibliotheque.lier(api.slist_free_all, "curl_slist_free_all");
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
