#include "velquin/cli/ecran/question_en_attente.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace velquin::cli::ecran {
namespace {

using namespace std::chrono_literals;

// A work thread asks and waits; the other side answers, gives the question up, or the screen closes
// (the abandon test turns true). Each way, the waiting thread returns and no question stays open.
TEST(QuestionEnAttenteConcurrence, ReponseAbandonEtFermeture) {
  struct Cas {
    const char* nom;
    void (*agir)(QuestionEnAttente&, std::atomic<bool>& ferme);
    std::optional<std::string> attendu;
  };
  const Cas cas[] = {
      {"réponse", [](QuestionEnAttente& q, std::atomic<bool>&) { EXPECT_TRUE(q.fermer("moi@x")); }, "moi@x"},
      {"abandon", [](QuestionEnAttente& q, std::atomic<bool>&) { q.abandonner(); }, std::nullopt},
      {"fermeture", [](QuestionEnAttente&, std::atomic<bool>& ferme) { ferme.store(true); }, std::nullopt},
  };
  for (const auto& c : cas) {
    QuestionEnAttente question;
    std::atomic<bool> ferme{false};
    EXPECT_FALSE(question.fermer("trop tôt")) << c.nom;
    std::optional<std::string> recu = "rien";
    std::thread travail([&] {
      question.ouvrir({std::nullopt, "email : ", false});
      recu = question.attendre([&] { return ferme.load(); });
    });
    const auto limite = std::chrono::steady_clock::now() + 10s;
    while (!question.ouverte() && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(1ms);
    if (!question.ouverte()) {
      ferme.store(true);
      travail.join();
      FAIL() << c.nom << " : the question never opened";
    }
    EXPECT_EQ(question.ouverte()->invite, "email : ") << c.nom;
    c.agir(question, ferme);
    travail.join();
    EXPECT_EQ(recu, c.attendu) << c.nom;
    EXPECT_FALSE(question.ouverte()) << c.nom;
  }
}

}  // namespace
}  // namespace velquin::cli::ecran
