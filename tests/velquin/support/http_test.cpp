#include "velquin/support/http.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "commun/aides_tests.hpp"
#include "serveurs/autorite_test.hpp"
#include "serveurs/serveur_local.hpp"

namespace velquin::support {
namespace {

using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;
using tests::AutoriteTest;
using tests::DossierTemporaire;
using tests::ServeurLocal;
using tests::VariableTemporaire;

constexpr std::size_t TAILLE_GROS = 100'000;

// /echo answers "METHOD|X-Essai|Expect|body" with the status given by ?statut=; /lent answers after
// 5 s; /goutte sends one byte every 300 ms, ten in all; /gros sends TAILLE_GROS bytes; /coupe declares
// 1000 bytes, sends 10 and hangs up.
class ServeurHttp {
 public:
  ServeurHttp() {
    auto& s = local_.serveur();
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
      res.status = req.has_param("statut") ? std::stoi(req.get_param_value("statut")) : 200;
      res.set_content(req.method + "|" + req.get_header_value("X-Essai") + "|" +
                          req.get_header_value("Expect") + "|" + req.body,
                      "text/plain");
    };
    s.Get("/echo", echo);
    s.Post("/echo", echo);
    s.Get("/lent", [this](const httplib::Request&, httplib::Response& res) {
      ++arrivees_;
      local_.attendre(5s);
      res.set_content("enfin", "text/plain");
    });
    s.Post("/lent", [this](const httplib::Request&, httplib::Response& res) {
      local_.attendre(5s);
      res.set_content("enfin", "text/plain");
    });
    s.Get("/goutte", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](std::size_t envoyes, httplib::DataSink& puits) {
        if (envoyes == 10 || !local_.attendre(300ms)) {
          puits.done();
          return true;
        }
        return puits.write("g", 1);
      });
    });
    s.Get("/gros", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(TAILLE_GROS, 'g'), "text/plain");
    });
    s.Get("/coupe", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "text/plain", [](std::size_t, std::size_t, httplib::DataSink& puits) {
        puits.write("0123456789", 10);
        return false;
      });
    });
    local_.demarrer();
  }

  std::string url(const std::string& chemin) const { return local_.hote() + chemin; }

  // Until `n` requests have reached /lent, so that they are surely in flight.
  void attendre_arrivees(int n) const {
    const auto limite = Horloge::now() + 5s;
    while (arrivees_.load() < n && Horloge::now() < limite) std::this_thread::sleep_for(1ms);
    ASSERT_GE(arrivees_.load(), n);
  }

 private:
  std::atomic<int> arrivees_{0};
  tests::ServeurLocal local_;
};

// A socket bound but not listening: connections to its port are refused, and nothing else can take
// the port while the test runs.
class PortFerme {
 public:
  PortFerme() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t taille = sizeof adresse;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&adresse), taille) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&adresse), &taille) != 0) {
      throw std::system_error(errno, std::generic_category(), "port fermé");
    }
    port_ = ntohs(adresse.sin_port);
  }
  ~PortFerme() { close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_;
  int port_ = 0;
};

std::optional<EchecHttp> echec_de(const ClientHttp& client, const std::string& url,
                                  const OptionsRequete& options) {
  try {
    client.envoyer("GET", url, "", options);
  } catch (const ErreurHttp& e) {
    EXPECT_STRNE(e.what(), "");
    return e.genre();
  }
  return std::nullopt;
}

TEST(ClientHttp, ReponsesCompletes) {
  ServeurHttp serveur;
  ClientHttp client;
  // Large enough for libcurl to ask for "100 Continue" unless told not to.
  const std::string gros(2 << 20, 'x');
  struct Cas {
    const char* nom;
    std::string methode, chemin, corps;
    long statut;
    std::string attendu;
  };
  const Cas cas[] = {
      {"GET", "GET", "/echo", "", 200, "GET|essai é||"},
      {"POST", "POST", "/echo", "{\"a\": 1}", 200, "POST|essai é||{\"a\": 1}"},
      {"statut d'erreur", "POST", "/echo?statut=404", "x", 404, "POST|essai é||x"},
      {"gros POST sans Expect", "POST", "/echo", gros, 200, "POST|essai é||" + gros},
  };
  OptionsRequete options;
  // Without a type libcurl declares a form, which httplib refuses over 8 kB.
  options.entetes = {{"X-Essai", "essai é"}, {"Content-Type", "text/plain"}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const ReponseHttp reponse = client.envoyer(c.methode, serveur.url(c.chemin), c.corps, options);
    EXPECT_EQ(reponse.statut, c.statut);
    // Compared without EXPECT_EQ, whose report would print megabytes.
    EXPECT_TRUE(reponse.corps == c.attendu)
        << reponse.corps.size() << " octets : " << reponse.corps.substr(0, 80);
  }
}

TEST(ClientHttp, TailleMaxAtteinteSansEtreDepassee) {
  ServeurHttp serveur;
  OptionsRequete options;
  options.taille_max = TAILLE_GROS;
  EXPECT_EQ(ClientHttp().envoyer("GET", serveur.url("/gros"), "", options).corps.size(), TAILLE_GROS);
}

TEST(ClientHttp, EchecsDeTransport) {
  ServeurHttp serveur;
  PortFerme ferme;
  ClientHttp client;
  struct Cas {
    const char* nom;
    std::string url;
    std::chrono::milliseconds delai_total;
    std::size_t taille_max;
    EchecHttp attendu;
  };
  const Cas cas[] = {
      {"connexion refusée", ferme.url(), 0ms, 0, EchecHttp::connexion_refusee},
      {"délai total", serveur.url("/lent"), 300ms, 0, EchecHttp::delai_depasse},
      {"corps trop gros", serveur.url("/gros"), 0ms, TAILLE_GROS - 1, EchecHttp::trop_gros},
      {"connexion coupée", serveur.url("/coupe"), 0ms, 0, EchecHttp::coupure},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    OptionsRequete options;
    options.delai_total = c.delai_total;
    options.taille_max = c.taille_max;
    EXPECT_EQ(echec_de(client, c.url, options), c.attendu);
  }
}

// The limit is on the time without any byte, not on the whole exchange: a server silent after the
// request (its body just sent, which libcurl's own low-speed check counted as traffic) is given up
// after the limit, a slow but steady one is waited for.
TEST(ClientHttp, DelaiSansDonnee) {
  ServeurHttp serveur;
  ClientHttp client;
  OptionsRequete options;
  options.delai_inactivite = 1s;
  try {
    const auto reponse = client.envoyer("POST", serveur.url("/lent"), std::string(2'000, 'x'), options);
    ADD_FAILURE() << "réponse reçue malgré le silence : " << reponse.statut << " " << reponse.corps;
  } catch (const ErreurHttp& e) {
    EXPECT_EQ(e.genre(), EchecHttp::delai_depasse);
    EXPECT_STREQ(e.what(), "aucune donnée depuis 1 s");
  }
  EXPECT_EQ(client.envoyer("GET", serveur.url("/goutte"), "", options).corps, "gggggggggg");
}

// The peer is trusted through the CA setting alone: with the system's store or another authority
// the same server is refused, so verification really happens.
TEST(ClientHttp, HttpsVerifieContreLeFichierCa) {
  DossierTemporaire dossier;
  std::filesystem::create_directory(dossier.chemin() / "autre");
  const AutoriteTest autorite(dossier.chemin());
  const AutoriteTest autre(dossier.chemin() / "autre");
  ServeurLocal serveur(autorite);
  serveur.serveur().Get("/", [](const httplib::Request&, httplib::Response& reponse) {
    reponse.set_content("sûr", "text/plain");
  });
  serveur.demarrer();
  ClientHttp client;
  {
    const VariableTemporaire ca("VELQUIN_CA_FILE", autorite.certificat_ca().string());
    EXPECT_EQ(fichier_ca(), autorite.certificat_ca().string());
    EXPECT_EQ(client.envoyer("GET", serveur.hote() + "/", "", {}).corps, "sûr");
    const std::string localhost = "https://localhost:" + std::to_string(serveur.port()) + "/";
    EXPECT_EQ(client.envoyer("GET", localhost, "", {}).statut, 200);
  }
  for (const std::string& ca : {std::string(), autre.certificat_ca().string()}) {
    SCOPED_TRACE(ca);
    const VariableTemporaire variable("VELQUIN_CA_FILE", ca);
    EXPECT_EQ(echec_de(client, serveur.hote() + "/", {}), EchecHttp::autre);
  }
}

// The socket of this process whose local port is `port`, if any.
std::optional<int> socket_local(int port) {
  for (const auto& entree : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entree.path().filename().string());
    sockaddr_in adresse{};
    socklen_t taille = sizeof adresse;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&adresse), &taille) == 0 &&
        adresse.sin_family == AF_INET && ntohs(adresse.sin_port) == port)
      return fd;
  }
  return std::nullopt;
}

// A later request to the same server, even from another client, goes over the connection the first
// one left open; that connection does not pass to the programs this process starts.
TEST(ClientHttp, ConnexionGardeeEntreRequetesSansPasserAuxEnfants) {
  ServeurLocal serveur;
  serveur.serveur().Get("/port", [](const httplib::Request& requete, httplib::Response& reponse) {
    reponse.set_content(std::to_string(requete.remote_port), "text/plain");
  });
  serveur.demarrer();
  const std::string premier = ClientHttp().envoyer("GET", serveur.hote() + "/port", "", {}).corps;
  const std::string second = ClientHttp().envoyer("GET", serveur.hote() + "/port", "", {}).corps;
  EXPECT_EQ(premier, second);
  const std::optional<int> fd = socket_local(std::stoi(second));
  ASSERT_TRUE(fd.has_value());
  EXPECT_NE(fcntl(*fd, F_GETFD) & FD_CLOEXEC, 0);
}

TEST(ConcurrenceHttp, FermerInterromptToutesLesRequetesEnVol) {
  ServeurHttp serveur;
  ClientHttp client;
  constexpr int N = 3;
  std::array<std::optional<EchecHttp>, N> echecs;
  std::array<Horloge::time_point, N> fins;
  std::vector<std::thread> fils;
  fils.reserve(N);
  for (int i = 0; i < N; ++i) {
    fils.emplace_back([&, i] {
      echecs[i] = echec_de(client, serveur.url("/lent"), {});
      fins[i] = Horloge::now();
    });
  }
  serveur.attendre_arrivees(N);
  // libcurl wakes itself about 200 ms after connecting; past that, only fermer()'s wakeup can end the
  // wait quickly, which is what this measures.
  std::this_thread::sleep_for(300ms);
  const auto debut = Horloge::now();
  client.fermer();
  for (auto& fil : fils) fil.join();

  auto latence_max = 0us;
  for (int i = 0; i < N; ++i) {
    EXPECT_EQ(echecs[i], EchecHttp::annule);
    latence_max =
        std::max(latence_max, std::chrono::duration_cast<std::chrono::microseconds>(fins[i] - debut));
  }
  RecordProperty("latence_annulation_us", std::to_string(latence_max.count()));
  EXPECT_LT(latence_max, 2s);  // /lent would answer only after 5 s

  const auto avant = Horloge::now();
  EXPECT_EQ(echec_de(client, serveur.url("/echo"), {}), EchecHttp::annule);
  EXPECT_LT(Horloge::now() - avant, 2s);
  EXPECT_TRUE(client.ferme());
}

}  // namespace
}  // namespace velquin::support
