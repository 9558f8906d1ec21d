#pragma once
// libcurl loaded on first use rather than at exec. Linking it pulls in some thirty libraries (TLS,
// Kerberos, LDAP, HTTP/2...) whose loading cost more than everything else a short command does;
// `velquin --version` and the other commands that never reach the network should not pay for it.

#include <curl/curl.h>

namespace velquin::support {

struct ApiCurl {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_strerror) multi_strerror;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

// Loads the library and runs curl_global_init once (thread-safe). Throws std::runtime_error with a
// French message when the library cannot be loaded.
const ApiCurl& curl();

}  // namespace velquin::support
