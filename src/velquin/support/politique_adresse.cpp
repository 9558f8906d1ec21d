#include "velquin/support/politique_adresse.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "velquin/support/curl_dynamique.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::support {

namespace {

struct LibererUrl {
  void operator()(CURLU* url) const { curl().url_cleanup(url); }
};

// One part, as libcurl hands it out when the transfer reads the same address; nothing when absent.
std::optional<std::string> partie(CURLU* url, CURLUPart quelle) {
  char* valeur = nullptr;
  if (curl().url_get(url, quelle, &valeur, 0) != CURLUE_OK || valeur == nullptr) return std::nullopt;
  std::string copie = valeur;
  curl().free(valeur);
  return copie;
}

}  // namespace

std::optional<AdresseLue> lire_adresse(std::string_view adresse) {
  try {
    curl();
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  // The parser takes a C string: an address holding a NUL would be judged on its first part only.
  const std::string texte(adresse);
  if (texte.find('\0') != std::string::npos) return std::nullopt;
  const std::unique_ptr<CURLU, LibererUrl> url(curl().url());
  // No flag: the transfer adds only the scheme guess (for addresses without one, refused here) and
  // the acceptance of schemes it does not know, which are refused here all the same.
  if (!url || curl().url_set(url.get(), CURLUPART_URL, texte.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto schema = partie(url.get(), CURLUPART_SCHEME);
  auto hote = partie(url.get(), CURLUPART_HOST);
  if (!schema || !hote) return std::nullopt;
  AdresseLue lue;
  lue.schema = minuscules(*schema);
  lue.hote = minuscules(*hote);
  if (lue.hote.size() >= 2 && lue.hote.front() == '[' && lue.hote.back() == ']')
    lue.hote = lue.hote.substr(1, lue.hote.size() - 2);
  if (auto zone = partie(url.get(), CURLUPART_ZONEID)) lue.hote += "%" + *zone;
  lue.identifiants = partie(url.get(), CURLUPART_USER) || partie(url.get(), CURLUPART_PASSWORD) ||
                     partie(url.get(), CURLUPART_OPTIONS);
  return lue;
}

bool hote_de_cette_machine(std::string_view hote) {
  const std::string texte = minuscules(hote);
  if (texte == "localhost") return true;
  // libcurl writes every IPv4 form ("127.1", "0x7f000001", "2130706433") as four decimal numbers
  // and shortens IPv6 literals, so the standard parsers see what the transfer will connect to.
  in_addr v4{};
  if (::inet_pton(AF_INET, texte.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, texte.c_str(), &v6) == 1 &&
         std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
}

bool adresse_autorisee(std::string_view adresse) {
  const auto lue = lire_adresse(adresse);
  if (!lue || lue->identifiants) return false;
  if (lue->schema == "https") return true;
  return lue->schema == "http" && hote_de_cette_machine(lue->hote);
}

bool adresse_https(std::string_view adresse) {
  const auto lue = lire_adresse(adresse);
  return lue && !lue->identifiants && lue->schema == "https";
}

}  // namespace velquin::support
