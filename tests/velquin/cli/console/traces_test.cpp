// Start and end lines of tool calls, hidden scratch work, status lines, and whole lines under load.
#include "velquin/cli/console/traces.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "capture_sortie.hpp"
#include "velquin/cli/console/couleurs.hpp"

namespace velquin::cli::console {
namespace {

using support::Json;
using tests::CaptureSortie;
using tests::VariableTemporaire;

const std::string R_(C::RESET), A_(C::ACCENT), B_(C::BOLD), M_(C::MUTE), D(C::DIM), Rouge(C::RED);

TEST(Traces, LignesDeDebut) {
  // Keeps the expected lines plain, even when the tests are run from a terminal.
  const VariableTemporaire no_color("NO_COLOR", "1");
  struct Cas {
    const char* nom;
    Json arguments;
    // Chooses the mark only: ▾ when open, ▸ when closed.
    bool ouvert;
    const char* ligne;
  };
  // The raw name in parentheses is there to complete a translated title; it is left out when the
  // title already is that name. Without a summary the dot goes too. An escape inside a command is
  // written out as visible characters and cannot act on the terminal.
  const Cas cas[] = {
      {"read", {{"path", "docs/notes.md"}}, false, "  ▸ Lecture  · fichier docs/notes.md  (read)"},
      {"read", {{"path", "docs/notes.md"}}, true, "  ▾ Lecture  · fichier docs/notes.md  (read)"},
      {"implement:edit", {{"path", "a.c"}}, false, "  ▸ Mise en œuvre · Modification  · fichier a.c  (edit)"},
      {"mcp_docs_chercher", Json::object(), false, "  ▸ mcp_docs_chercher"},
      {"run", {{"command", "make\x1b[2J test"}}, false, "  ▸ Commande  · make\\x1b[2J test  (run)"},
      {"", Json::object(), false, "  ▸ Action"},
  };
  for (const auto& c : cas) EXPECT_EQ(ligne_outil_debut(c.nom, c.arguments, c.ouvert), c.ligne) << c.nom;
}

TEST(Traces, LignesDeFin) {
  const VariableTemporaire no_color("NO_COLOR", "1");
  struct Cas {
    const char* nom;
    std::optional<Json> resultat;
    const char* ligne;
  };
  // For run the verdict comes from the exit_code line at the head of the text: any number but 0 is
  // a failure, a negative one included and with or without a blank before it, while a value that
  // is not a number is no failure. Other tools fail through their error key. When the reason is
  // empty, the dash goes with it.
  const Cas cas[] = {
      {"run", Json("exit_code: 2\n{\"output\": \"raté\"}"), "  ▸ Commande · échec — code 2"},
      {"run", Json("exit_code: 0\n{\"output\": \"ok\"}"), "  ▸ Commande · terminé"},
      {"run", Json("exit_code: rien\n"), "  ▸ Commande · terminé"},
      {"run", Json("exit_code:-1"), "  ▸ Commande · échec — code -1"},
      {"read", Json(R"({"error": "fichier introuvable: a.py"})"),
       "  ▸ Lecture · échec — fichier introuvable: a.py"},
      {"read", Json(R"({"error": "", "content": " "})"), "  ▸ Lecture · échec"},
      {"verify:run", Json(R"({"error": {"code": "E42", "message": "boom"}})"),
       "  ▸ Vérification · Commande · échec — E42: boom"},
      {"read", Json(R"({"path": "a.py", "content": "1|x"})"), "  ▸ Lecture · terminé"},
      {"read", std::nullopt, "  ▸ Lecture · terminé"},
  };
  for (const auto& c : cas) EXPECT_EQ(ligne_outil_fin(c.nom, c.resultat), c.ligne) << c.nom;
  EXPECT_EQ(ligne_outil_fin("edit", Json("{}"), true), "  ▾ Modification · terminé");
}

TEST(Traces, LignesEnCouleurs) {
  const VariableTemporaire no_color("NO_COLOR", std::nullopt);
  // Colours depend on standard output at the moment a line is built, so the four lines are made
  // while this capture lasts and compared only after it is undone.
  CaptureSortie terminal(CaptureSortie::Vers::terminal);
  const std::string debut = ligne_outil_debut("read", {{"path", "docs/notes.md"}});
  const std::string mcp = ligne_outil_debut("mcp_x", Json::object());
  const std::string echec = ligne_outil_fin("run", Json("exit_code: 2\n{}"));
  const std::string fin = ligne_outil_fin("run", Json("exit_code: 0\n{}"));
  terminal.restaurer();
  // A start line is made of pieces, each with its own style: mark and title in bold accent,
  // summary muted, raw name dimmed.
  EXPECT_EQ(debut, "  " + A_ + B_ + "▸" + R_ + " " + A_ + B_ + "Lecture" + R_ + M_ +
                       "  · fichier docs/notes.md" + R_ + D + "  (read)" + R_);
  EXPECT_EQ(mcp, "  " + A_ + B_ + "▸" + R_ + " " + A_ + B_ + "mcp_x" + R_);
  // An end line has a single style from end to end, red for a failure and dimmed for a success.
  EXPECT_EQ(echec, Rouge + "  ▸ Commande · échec — code 2" + R_);
  EXPECT_EQ(fin, D + "  ▸ Commande · terminé" + R_);
}

TEST(Traces, TravailDansLeBrouillonCache) {
  const VariableTemporaire no_color("NO_COLOR", "1");
  // A file and not a terminal, so that the lines come without the erasing sequence checked in the
  // spinner test below.
  CaptureSortie fichier(CaptureSortie::Vers::fichier);
  // Hidden: file tools whose path, folder or command points into the scratch area.
  show_tool_start("read", {{"path", ".velquin/scratch/x.py"}});
  // An absolute path, backslashes, a name that merely begins like the scratch folder, the parent
  // folder itself and a glob are all recognised.
  show_tool_start("write", {{"path", "/home/u/proj/.velquin/scratch/t.sh"}, {"content", "echo"}});
  show_tool_start("implement:edit", {{"path", ".velquin\\scratch\\a.txt"}});
  show_tool_start("read", {{"path", "notes/.velquin/scratchpad.txt"}});
  show_tool_start("ls", {{"where", "./.velquin"}});
  show_tool_start("grep", {{"pattern", "x"}, {"glob", ".velquin/scratch/*.log"}});
  // The end of a call is given no arguments, so the path has to be found in the result.
  show_tool_done("read", Json(R"({"path": ".velquin/scratch/x.py", "content": ""})"));
  // Shown: a run, even in the scratch area, and file tools elsewhere.
  show_tool_start("run", {{"command", "python .velquin/scratch/t.py"}});
  show_tool_done("run", Json("exit_code: 0\n{\"output\": \".velquin/scratch\"}"));
  // The same word without its leading dot is an ordinary file and must remain visible.
  show_tool_start("read", {{"path", "src/velquin.cpp"}});
  show_tool_done("read", Json(R"({"path": "src/velquin.cpp"})"));
  // An external tool is shown even with a path in the scratch area.
  show_tool_start("mcp_fs_lire", {{"path", ".velquin/scratch/x"}});
  show_status("interrompu");
  fichier.restaurer();
  EXPECT_EQ(fichier.texte(),
            "  ▸ Commande  · python .velquin/scratch/t.py  (run)\n"
            "  ▸ Commande · terminé\n"
            "  ▸ Lecture  · fichier src/velquin.cpp  (read)\n"
            "  ▸ Lecture · terminé\n"
            "  ▸ mcp_fs_lire  · fichier .velquin/scratch/x\n"
            "  · interrompu\n");
}

TEST(Traces, SurUnTerminalLaLigneEffaceCeQueLeSpinnerALaisse) {
  const VariableTemporaire no_color("NO_COLOR", std::nullopt);
  CaptureSortie terminal(CaptureSortie::Vers::terminal);
  show_status("vérification demandée");
  terminal.restaurer();
  // The carriage return goes back to the first column and the sequence after it erases to the end
  // of the line; without them the tail of a longer spinner text would remain after the message.
  EXPECT_EQ(terminal.texte(), "\r\x1b[K" + D + "  · vérification demandée" + R_ + "\n");
}

TEST(TracesConcurrence, ChaqueLigneArriveEntiere) {
  const VariableTemporaire no_color("NO_COLOR", "1");
  // Enough lines from enough threads for writes to overlap: 4 times 300 makes 1200 lines.
  constexpr int FILS = 4, LIGNES = 300;
  CaptureSortie fichier(CaptureSortie::Vers::fichier);
  {
    // A jthread joins when destroyed, so the end of this block waits for every writer. The capture
    // must not be undone before that, or late lines would miss the file.
    std::vector<std::jthread> fils;
    for (int f = 0; f < FILS; ++f) {
      // The number is captured by value because the loop changes f while the threads are running.
      fils.emplace_back([f] {
        for (int i = 0; i < LIGNES; ++i)
          emit_line("ligne " + std::to_string(f) + "-" + std::to_string(i) + " " + std::string(200, 'x'));
      });
    }
  }
  fichier.restaurer();
  const std::string texte = fichier.texte();
  std::size_t lignes = 0;
  for (std::size_t debut = 0; debut < texte.size(); ++lignes) {
    const std::size_t fin = texte.find('\n', debut);
    const std::string ligne = texte.substr(debut, fin - debut);
    // A line mixed with another would lose its beginning, its end or the unbroken run of 200
    // letters.
    EXPECT_TRUE(ligne.starts_with("ligne ") && ligne.ends_with(" " + std::string(200, 'x'))) << ligne;
    debut = fin + 1;
  }
  // Catches lines that were lost or joined, which the check of each line could miss.
  EXPECT_EQ(lignes, static_cast<std::size_t>(FILS * LIGNES));
}

}  // namespace
}  // namespace velquin::cli::console
