#pragma once
// Thin HTTP client over libcurl. One ClientHttp may serve several threads at once (sub-agents share a
// provider); fermer() from any thread makes every request in flight fail at once and every later
// request fail immediately, which is how a running model call is cancelled.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velquin/support/annulation.hpp"

namespace velquin::support {

struct ReponseHttp {
  long statut = 0;
  std::string corps;
  // Response headers as received, names lower-cased, values trimmed.
  std::vector<std::pair<std::string, std::string>> entetes;
  // For a redirect (3xx with Location): the absolute address it points to, resolved against the
  // request's address. Empty otherwise. Redirects are never followed by the client itself.
  std::string redirection;

  // The first header of that name (lower-case); empty when missing.
  std::string entete(std::string_view nom) const;
};

// Why a request got no complete response.
enum class EchecHttp {
  connexion_refusee,  // nothing listens at the address
  hote_inconnu,       // the name does not resolve
  delai_depasse,      // connecting or the whole exchange took too long
  coupure,            // the peer closed or reset the connection before the end of the response
  annule,             // fermer() was called
  trop_gros,          // the body went over OptionsRequete::taille_max
  autre,
};

class ErreurHttp : public std::runtime_error {
 public:
  ErreurHttp(EchecHttp genre, const std::string& detail) : std::runtime_error(detail), genre_(genre) {}
  EchecHttp genre() const { return genre_; }

 private:
  EchecHttp genre_;
};

struct OptionsRequete {
  std::vector<std::pair<std::string, std::string>> entetes;
  std::chrono::milliseconds delai_connexion{10'000};
  std::chrono::milliseconds delai_total{0};  // 0: no limit on the whole exchange
  std::size_t taille_max = 0;                // 0: no limit on the body
  // Not 0: the exchange fails as timed out once connected when no byte at all moves for that long,
  // however long the whole answer takes (a server that stays silent, a stream that stalls). Checked
  // about once a second.
  std::chrono::milliseconds delai_inactivite{0};
  // Given: the body is handed over piece by piece as it arrives instead of being kept in `corps`;
  // returning false ends the exchange there, as a complete response (an event stream read up to
  // the event that was awaited).
  std::function<bool(std::string_view morceau)> morceaux;
  // The exchange fails as `annule` as soon as one of these is requested (from any thread); they must
  // outlive it.
  std::vector<const Annulation*> annulations;
};

// The address without the slashes that end it.
std::string sans_barres_finales(std::string texte);

// The CA certificates every HTTPS peer is checked against: the file named by VELQUIN_CA_FILE when set,
// else the set shipped beside the executable (velquin-ca.pem) when there is one; empty means the
// system's trust store, which some installations lack. Verification itself is never turned off.
std::string fichier_ca();

class ClientHttp {
 public:
  ClientHttp();
  ~ClientHttp();
  ClientHttp(const ClientHttp&) = delete;
  ClientHttp& operator=(const ClientHttp&) = delete;

  // `methode` is "GET", "POST" or "DELETE"; `corps` is sent as it is for POST. An HTTP error status is a
  // response, not an exception; transport failures throw ErreurHttp.
  ReponseHttp envoyer(const std::string& methode, const std::string& url, const std::string& corps,
                      const OptionsRequete& options) const;

  // Thread-safe; idempotent.
  void fermer();
  bool ferme() const { return ferme_.load(); }

 private:
  // One request in flight, registered in en_vol_ for as long as its libcurl handles live.
  struct EnVol;
  std::atomic<bool> ferme_{false};
  mutable std::mutex mutex_;
  mutable std::vector<EnVol*> en_vol_;
};

}  // namespace velquin::support
