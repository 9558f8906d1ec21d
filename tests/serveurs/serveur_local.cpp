#include "serveurs/serveur_local.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <stdexcept>
#include <utility>

#include "serveurs/autorite_test.hpp"

// Read by ThreadSanitizer when the tests are built with it, ignored otherwise. libcpp-httplib comes
// uninstrumented, so its threads' hand-offs (static locals past their first use, its own atomics)
// are invisible to the sanitizer, which then reports races between httplib's workers inside httplib
// itself. Only the accesses the library makes are ignored; ours in the handlers stay checked.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming): the name is the sanitizer's.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }

namespace velquin::tests {

ServeurLocal::ServeurLocal() : serveur_(std::make_unique<httplib::Server>()) { regler(); }

ServeurLocal::ServeurLocal(const AutoriteTest& autorite)
    : serveur_(std::make_unique<httplib::SSLServer>(autorite.certificat_serveur().c_str(),
                                                    autorite.cle_serveur().c_str())),
      tls_(true) {
  if (!serveur_->is_valid()) throw std::runtime_error("serveur de test : certificat TLS refusé");
  regler();
}

void ServeurLocal::regler() {
  // An idle keep-alive connection holds a worker thread, and stopping waits for the workers.
  serveur_->set_keep_alive_timeout(1);
  // httplib writes a response's head and body apart (two TLS records under HTTPS): with Nagle's
  // algorithm the second waits for the client's delayed acknowledgement, 40 ms that a real service
  // does not add and that would be counted against the client.
  serveur_->set_tcp_nodelay(true);
}

ServeurLocal::~ServeurLocal() { arreter(); }

void ServeurLocal::demarrer(int port, std::string adresse) {
  adresse_ = std::move(adresse);
  port_ =
      port == 0 ? serveur_->bind_to_any_port(adresse_) : (serveur_->bind_to_port(adresse_, port) ? port : -1);
  if (port_ <= 0)
    throw std::runtime_error("serveur de test : impossible d'écouter sur le port " + std::to_string(port));
  fil_ = std::thread([this] { serveur_->listen_after_bind(); });
  // stop() before the accept loop has started would be lost and the thread would never end.
  while (!serveur_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ServeurLocal::arreter() {
  {
    std::lock_guard verrou(mutex_);
    arret_ = true;
  }
  reveil_.notify_all();
  if (fil_.joinable()) {
    serveur_->stop();
    fil_.join();
  }
}

std::string ServeurLocal::hote() const {
  return (tls_ ? "https://" : "http://") + adresse_ + ":" + std::to_string(port_);
}

bool ServeurLocal::attendre(std::chrono::milliseconds duree) const {
  std::unique_lock verrou(mutex_);
  return !reveil_.wait_for(verrou, duree, [this] { return arret_; });
}

std::optional<std::string> adresse_hors_boucle() {
  ifaddrs* liste = nullptr;
  if (::getifaddrs(&liste) != 0) return std::nullopt;
  std::optional<std::string> trouvee;
  for (const ifaddrs* i = liste; i != nullptr && !trouvee; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_UP) == 0) continue;
    const in_addr adresse = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
    if ((ntohl(adresse.s_addr) >> 24) == 127) continue;
    char texte[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &adresse, texte, sizeof texte) != nullptr) trouvee = texte;
  }
  ::freeifaddrs(liste);
  return trouvee;
}

TemoinHorsBoucle::TemoinHorsBoucle() {
  const auto adresse = adresse_hors_boucle();
  if (!adresse) return;
  serveur_.serveur().set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
    ++requetes_;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  serveur_.demarrer(0, *adresse);
  pret_ = true;
}

}  // namespace velquin::tests
