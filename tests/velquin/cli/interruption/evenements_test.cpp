/*
 * Checks a queue that holds tool and status events raised by working code until another thread
 * replays them. Wrapped callbacks push into a shared FileEvenements, and drain_events empties it
 * by calling the callbacks it is given, in the order of arrival. Once the queue is closed, the
 * wrappers call their own callback directly instead. The first test follows this path on one
 * thread, the second with several producers racing the replay.
 */
#include "velquin/cli/interruption/evenements.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velquin::cli::interruption {
namespace {

using support::Json;

// What the replayed callbacks saw, one line per call.
struct Journal {
  // The callbacks capture this, so the Journal must outlive them. Tool and status calls share one
  // list, which makes their relative order visible.
  std::vector<std::string> lignes;
  agent::OnTool outil() {
    return [this](const std::string& phase, const std::string& nom, const Json& donnees) {
      lignes.push_back(phase + " " + nom + " " + donnees.dump());
    };
  }
  agent::OnStatus statut() {
    return [this](const std::string& message) { lignes.push_back("statut " + message); };
  }
};

TEST(Evenements, RelusDansLOrdreAvecLesRappelsPresents) {
  // Two recorders tell the routes apart: direct is filled only if a wrapper calls its own
  // callback, relu only by a replay.
  Journal direct, relu;
  auto file = std::make_shared<FileEvenements>();
  const agent::OnTool outil = queued_tool(file, direct.outil());
  const agent::OnStatus statut = queued_status(file, direct.statut());
  // Wrapping an absent callback gives an empty function, so the caller can still test for its
  // absence.
  EXPECT_FALSE(queued_tool(file, nullptr));
  EXPECT_FALSE(queued_status(file, nullptr));

  outil("start", "read", Json{{"path", "a.txt"}});
  statut("compactage");
  // This is a JSON string, not an object: it must come back as a string, hence the escaped quotes
  // in the expected dump.
  outil("end", "read", Json("{\"content\": \"x\"}"));
  EXPECT_TRUE(direct.lignes.empty());
  drain_events(*file, relu.outil(), relu.statut());
  EXPECT_EQ(relu.lignes, (std::vector<std::string>{R"(start read {"path":"a.txt"})", "statut compactage",
                                                   R"(end read "{\"content\": \"x\"}")"}));

  // An absent callback drops its events; nothing is left for the next replay.
  statut("perdu");
  outil("start", "ls", Json::object());
  drain_events(*file, relu.outil(), nullptr);
  EXPECT_EQ(relu.lignes.back(), "start ls {}");
  EXPECT_EQ(relu.lignes.size(), 4u);
  EXPECT_TRUE(file->vide());

  // Closed: the queued callbacks call their own callback at once.
  file->fermer();
  statut("tard");
  EXPECT_EQ(direct.lignes, std::vector<std::string>{"statut tard"});
  EXPECT_TRUE(file->vide());
}

// Producers on several threads (a worker and its sub-agents) while the main thread replays: every
// event comes back once, each producer's in its order, and only on the replaying thread.
TEST(EvenementsConcurrence, ProducteursSimultanesEtRelecture) {
  constexpr int PRODUCTEURS = 4, PAR_PRODUCTEUR = 300;
  auto file = std::make_shared<FileEvenements>();
  // No lock guards this or hors_fil, since the callbacks are expected to run on the main thread
  // alone; hors_fil counts calls made elsewhere.
  std::vector<std::vector<int>> recus(PRODUCTEURS);
  int hors_fil = 0;
  const auto fil_principal = std::this_thread::get_id();
  const agent::OnTool outil = [&](const std::string&, const std::string& nom, const Json& donnees) {
    if (std::this_thread::get_id() != fil_principal) ++hors_fil;
    recus.at(std::stoul(nom)).push_back(donnees.get<int>());
  };
  const agent::OnStatus statut = [&](const std::string& message) {
    if (std::this_thread::get_id() != fil_principal) ++hors_fil;
    const auto espace = message.find(' ');
    // A status message carries producer and number, so "2 9" appends 9 to list 2.
    recus.at(std::stoul(message.substr(0, espace))).push_back(std::stoi(message.substr(espace + 1)));
  };
  // The same callbacks are wrapped and replayed, so a wrapper calling straight from a producer
  // would show up in hors_fil.
  const agent::OnTool en_file = queued_tool(file, outil);
  const agent::OnStatus statut_en_file = queued_status(file, statut);
  {
    std::vector<std::jthread> producteurs;
    for (int p = 0; p < PRODUCTEURS; ++p) {
      producteurs.emplace_back([&, p] {
        for (int i = 0; i < PAR_PRODUCTEUR; ++i) {
          // Every third number goes out as a status and the others as tool events, so the order is
          // checked across both kinds.
          if (i % 3 == 0)
            statut_en_file(std::to_string(p) + " " + std::to_string(i));
          else
            en_file("start", std::to_string(p), Json(i));
        }
      });
    }
    // These replays overlap the producers. Leaving the block then joins the threads, so the final
    // drain finds every remaining event.
    for (int tour = 0; tour < 200; ++tour) drain_events(*file, outil, statut);
  }
  drain_events(*file, outil, statut);
  EXPECT_EQ(hors_fil, 0);
  for (int p = 0; p < PRODUCTEURS; ++p) {
    // The size is asserted first, because the loop below indexes up to it.
    ASSERT_EQ(recus[p].size(), static_cast<std::size_t>(PAR_PRODUCTEUR)) << "producteur " << p;
    for (int i = 0; i < PAR_PRODUCTEUR; ++i) ASSERT_EQ(recus[p][i], i) << "producteur " << p;
  }
}

}  // namespace
}  // namespace velquin::cli::interruption
