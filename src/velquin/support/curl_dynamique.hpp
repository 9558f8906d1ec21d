#pragma once
// libcurl loaded on first use rather than at exec. Linking it pulls in some thirty libraries (TLS,
// Kerberos, LDAP, HTTP/2...) whose loading cost more than everything else a short command does;
// `velquin --version` and the other commands that never reach the network should not pay for it.

#include <curl/curl.h>

namespace velquin::support {

// The libcurl functions velquin uses, named without "curl_".
#define VELQUIN_FONCTIONS_CURL(X) \
  X(global_init)                  \
  X(easy_init)                    \
  X(easy_setopt)                  \
  X(easy_getinfo)                 \
  X(easy_cleanup)                 \
  X(easy_reset)                   \
  X(easy_strerror)                \
  X(multi_init)                   \
  X(multi_add_handle)             \
  X(multi_remove_handle)          \
  X(multi_perform)                \
  X(multi_poll)                   \
  X(multi_wakeup)                 \
  X(multi_info_read)              \
  X(multi_strerror)               \
  X(multi_cleanup)                \
  X(slist_append)                 \
  X(slist_free_all)               \
  X(url)                          \
  X(url_set)                      \
  X(url_get)                      \
  X(url_cleanup)                  \
  X(free)

#define VELQUIN_CHAMP_CURL(nom) decltype(&::curl_##nom) nom;  // NOLINT(bugprone-macro-parentheses)

struct ApiCurl {
  VELQUIN_FONCTIONS_CURL(VELQUIN_CHAMP_CURL)
};

// Loads the library and runs curl_global_init once (thread-safe). Throws std::runtime_error with a
// French message when the library cannot be loaded.
const ApiCurl& curl();

}  // namespace velquin::support
