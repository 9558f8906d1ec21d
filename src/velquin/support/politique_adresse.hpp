#pragma once
// Where the program may send a request: HTTPS anywhere, plain HTTP only to this machine, so that a
// token, a login or a download never crosses a network in clear. An address is judged as libcurl
// reads it, with libcurl's own parser: a reading of our own can take another host than the one
// libcurl connects to ("http://a:1?@localhost" goes to a, not to localhost).

#include <optional>
#include <string>
#include <string_view>

namespace velquin::support {

// An address as libcurl reads it.
struct AdresseLue {
  std::string schema;         // lower-case
  std::string hote;           // lower-case; an IPv6 literal without brackets, "%zone" kept after it
  bool identifiants = false;  // a user part, even empty ("http://@h/")
};

// Nothing when libcurl cannot parse the address (a relative one included) or cannot be loaded.
std::optional<AdresseLue> lire_adresse(std::string_view adresse);

// The host stands for this machine's loopback: "localhost" (libcurl answers that name itself with
// loopback addresses, never asking /etc/hosts or a DNS server), 127.0.0.0/8, or ::1. Not 0.0.0.0,
// which some systems route to another interface, nor names under localhost.
bool hote_de_cette_machine(std::string_view hote);

// "https" to any host, "http" to this machine only, without a user part. Every other address, one
// libcurl cannot parse or another scheme, is refused.
bool adresse_autorisee(std::string_view adresse);

// "https" only, without a user part, whatever the host: the stricter rule of an address that names
// a file to install.
bool adresse_https(std::string_view adresse);

}  // namespace velquin::support
