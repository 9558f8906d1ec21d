/*
 * Checks how a shell command is run and reported: the delay it gets, the JSON result, the trimming
 * of long output, the sandbox choice and the killing of its processes. Tests that really run
 * something mostly go through a helper with the sandbox off, while the trimming is also fed
 * strings directly and compared with a plain second version of its rule. Tests about leftover
 * processes have the shell print a process id, then look for it among the running processes once
 * the call has returned. PATH and the sandbox variables are changed through scoped objects, so
 * their lifetime decides which calls see the change.
 */
#include "velquin/filesystem/operations/commande.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commun/aides_tests.hpp"
#include "velquin/filesystem/operations/parcours.hpp"
#include "velquin/support/annulation.hpp"
#include "velquin/support/regex.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::filesystem::operations {
namespace {

namespace fs = std::filesystem;
using support::Json;
using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;

// The first field is what differs from the {true, true, std::nullopt} used by the refusal tests;
// with it false, results carry "sandbox": "off".
const OptionsSandbox SANS_SANDBOX{false, true, std::nullopt};

// Passes the options explicitly, because run_command's default ones follow VELQUIN_SANDBOX and the
// outcome would then depend on the environment of the test run.
Json executer(const std::string& commande, const fs::path& base, const Json& timeout = 60) {
  return run_command(commande, base, timeout, SANS_SANDBOX);
}

// `n` counts repeats, not bytes: 7000 times "é" is 7000 characters but 14000 bytes, which the
// length tests rely on.
std::string repete(std::string_view motif, std::size_t n) {
  std::string texte;
  for (std::size_t i = 0; i < n; ++i) texte += motif;
  return texte;
}

// The trimming rule written the plain way: every line, substring tests with find.
std::pair<std::string, bool> observer_reference(const std::string& sortie) {
  // Lengths are in characters. Past this test the output is longer than head and tail together, so
  // the two never overlap.
  if (support::nb_caracteres(sortie) <= TETE + QUEUE) return {sortie, false};
  const std::string tete = support::premiers(sortie, TETE), queue = support::derniers(sortie, QUEUE);
  static const support::Regex erreur(ERREUR, support::Regex::insensible);
  std::vector<std::string> gardees;
  // Walks the whole output, head and tail included: their complete lines are dropped by the
  // substring test, while a line that straddles a cut can still be kept. Lines are kept at full
  // length here, whereas observer shortens one beyond 1000 characters, so compared outputs must
  // stay under that.
  for (const auto& ligne : decouper_lignes(sortie)) {
    if (gardees.size() == MAX_LIGNES_ERREUR) break;
    // A line is dropped if its text occurs anywhere in the head or tail, even inside a longer
    // line. An empty line is always found, so it is never kept.
    if (tete.find(ligne) != std::string::npos || queue.find(ligne) != std::string::npos) continue;
    if (erreur.trouve(ligne)) gardees.push_back(ligne);
  }
  std::string texte = tete + "\n" + std::string(MARQUE_MILIEU) + "\n";
  // The blank line after the marker appears only when some lines were kept; otherwise the tail
  // follows the marker directly.
  if (!gardees.empty()) {
    texte += "\n";
    for (const auto& ligne : gardees) texte += ligne + "\n";
  }
  return {texte + queue, true};
}

// A recognised slow tool raises the delay to a floor of its own: pytest asked at 30 gets 180, but
// asked at 200 keeps 200. The result stays within 1 to 600, so 1000 gives 600 and -5 gives 1.
// Numeric text is read with its spaces ignored, a fraction is cut (30.9 gives 30), and "abc" or
// null give 60. Tools are recognised as words, whatever their case: "PIP3" counts, "cmaker" does
// not.
TEST(Commande, DelaisAccordes) {
  const struct {
    std::string commande;
    Json timeout;
    long attendu;
  } cas[] = {
      {"sleep 5", 1, 1},
      {"pytest -q", 30, 180},
      {"pytest -q", 200, 200},
      {"ls", 1000, 600},
      {"ls", 0, 1},
      {"ls", -5, 1},
      {"ls", "abc", 60},
      {"ls", nullptr, 60},
      {"ls", 30.9, 30},
      {"ls", " 45 ", 45},
      {"docker build -t x .", 60, 600},
      {"  PIP3 install requests", 60, 300},
      {"python3.11 -m pip download x", 10, 300},
      {"npm test", "30", 180},
      {"make -j4", 61, 61},
      {"cargo build --release", 60, 300},
      {"go test ./...", 60, 180},
      {"cmaker", 60, 60},
      {"", 60, 60},
  };
  for (const auto& c : cas)
    EXPECT_EQ(delai_effectif(c.commande, c.timeout), c.attendu) << c.commande << " " << c.timeout;
}

TEST(Commande, NomDeLInterpreteQuandSeulPython3Existe) {
  tests::DossierTemporaire temp;
  tests::ecrire(temp.chemin() / "python3", "#!/bin/sh\n");
  // A PATH search looks for executable files, so the script needs its execute bit.
  fs::permissions(temp.chemin() / "python3", fs::perms::owner_all);
  {
    tests::VariableTemporaire path("PATH", temp.chemin().string());
    // Only the whole word python is replaced, at each place it occurs and with the spacing kept.
    // "mypython" and "x.python" contain it but are other names, and python3 must not become
    // python33.
    const std::pair<std::string, std::string> cas[] = {
        {"python -c 1", "python3 -c 1"},       {"python3 x", "python3 x"},
        {"mypython x", "mypython x"},          {"x.python y", "x.python y"},
        {"cd a && python", "cd a && python3"}, {"python\tpython", "python3\tpython3"},
    };
    for (const auto& [avant, apres] : cas) EXPECT_EQ(detail::pour_shell(avant), apres);
  }
  // Once a real python is on the PATH as well, the command must go through unchanged.
  tests::ecrire(temp.chemin() / "python", "#!/bin/sh\n");
  fs::permissions(temp.chemin() / "python", fs::perms::owner_all);
  tests::VariableTemporaire path("PATH", temp.chemin().string());
  EXPECT_EQ(detail::pour_shell("python -c 1"), "python -c 1");
}

// Standard output comes first, then a newline, then standard error: "sortie\n" and "erreur\n" give
// "sortie\n\nerreur\n". With nothing on standard output there is no separator. Comparing the
// written JSON also fixes the order of the keys, and "command" is expected without its outer
// spaces.
TEST(Commande, ResultatDUneCommandeTerminee) {
  tests::DossierTemporaire temp;
  const auto resultat = executer("  echo sortie; echo erreur >&2; exit 4  ", temp.chemin());
  EXPECT_EQ(support::ecrire_json(resultat),
            support::ecrire_json(Json{{"command", "echo sortie; echo erreur >&2; exit 4"},
                                      {"cwd", temp.chemin().string()},
                                      {"exit_code", 4},
                                      {"output", "sortie\n\nerreur\n"},
                                      {"truncated", false},
                                      {"sandbox", "off"}}));
  EXPECT_EQ(executer("echo seule >&2", temp.chemin())["output"], "seule\n");
  // The shell kills itself here; death by a signal is reported as the negated signal number.
  EXPECT_EQ(executer("kill -KILL $$", temp.chemin())["exit_code"], -9);
  // Both \r\n and a lone \r become \n, and each of the two invalid bytes becomes its own U+FFFD.
  EXPECT_EQ(executer("printf 'a\\r\\nb\\rc\\377\\376 ok'", temp.chemin())["output"],
            "a\nb\nc\uFFFD\uFFFD ok");
}

TEST(Commande, EchecsSansLancer) {
  tests::DossierTemporaire temp;
  EXPECT_EQ(support::ecrire_json(executer("   \n ", temp.chemin())), R"({"error": "commande vide"})");
  tests::ecrire(temp.chemin() / "fichier");
  // A file as working folder cannot be entered, so the result has an error and no exit code. Only
  // the path is looked for in the message, whose wording is left open.
  const auto pas_un_dossier = executer("ls", temp.chemin() / "fichier");
  EXPECT_EQ(pas_un_dossier["command"], "ls");
  EXPECT_EQ(pas_un_dossier["sandbox"], "off");
  EXPECT_NE(pas_un_dossier["error"].get<std::string>().find("fichier"), std::string::npos);
  EXPECT_FALSE(pas_un_dossier.contains("exit_code"));
  // With the sandbox requested, the same wrong folder is refused with a fixed message, and
  // "sandbox" says "unavailable" instead of "off".
  const auto confine = run_command("ls", temp.chemin() / "fichier", 60, {true, true, std::nullopt});
  EXPECT_EQ(
      support::ecrire_json(confine),
      support::ecrire_json(Json{{"error", "workspace invalide: " + (temp.chemin() / "fichier").string()},
                                {"command", "ls"},
                                {"sandbox", "unavailable"}}));
}

TEST(Commande, DelaiDepasseAvecSortiePartielle) {
  tests::DossierTemporaire temp;
  const auto debut = Horloge::now();
  const auto resultat = executer("echo partiel; sleep 60", temp.chemin(), 1);
  // Loose enough for a slow machine, yet well below the 60 s that waiting for the sleep would
  // take.
  EXPECT_LT(Horloge::now() - debut, 30s);
  // What was printed before the delay is kept, and "truncated" is true although these few
  // characters needed no trimming.
  EXPECT_EQ(support::ecrire_json(resultat), support::ecrire_json(Json{{"error", "délai dépassé"},
                                                                      {"command", "echo partiel; sleep 60"},
                                                                      {"timeout", 1},
                                                                      {"output", "partiel\n"},
                                                                      {"truncated", true},
                                                                      {"sandbox", "off"}}));
  // Without an exit code, formater_run adds no first line and gives the plain JSON, from which no
  // code can be read back.
  EXPECT_EQ(formater_run(resultat), support::ecrire_json(resultat));
  EXPECT_EQ(exit_code_depuis(formater_run(resultat)), std::nullopt);
}

// Whatever the command starts in its group dies with it at the delay, even when it keeps forking.
TEST(Commande, ProcessusQuiSeMultiplientTuesAuDelai) {
  tests::DossierTemporaire temp;
  const auto resultat = executer("echo $$; while :; do sleep 30 & done", temp.chemin(), 1);
  ASSERT_EQ(resultat["error"], "délai dépassé");
  // The first line is the shell's own process id, which is also the id of the group it leads.
  const std::string groupe =
      resultat["output"].get<std::string>().substr(0, resultat["output"].get<std::string>().find('\n'));
  auto membres_vivants = [&] {
    int vivants = 0;
    for (const auto& entree : fs::directory_iterator("/proc")) {
      std::ifstream stat(entree.path() / "stat");
      std::string contenu;
      // Entries of /proc that are not processes, or that vanish meanwhile, give no line and are
      // skipped. The process name stands in parentheses and may itself contain spaces or
      // parentheses, so the fields are read after the last ") ": state, parent, group.
      if (!std::getline(stat, contenu) || contenu.rfind(") ") == std::string::npos) continue;
      std::istringstream champs(contenu.substr(contenu.rfind(") ") + 2));
      std::string etat, parent, pgrp;
      champs >> etat >> parent >> pgrp;
      // Z and X are dead processes still listed, so they do not count as survivors.
      if (pgrp == groupe && etat != "Z" && etat != "X") ++vivants;
    }
    return vivants;
  };
  int vivants = membres_vivants();
  // Killed processes may take a moment to leave the table: up to 300 checks 10 ms apart, about 3
  // s, before the test fails.
  for (int essai = 0; vivants > 0 && essai < 300; ++essai) {
    std::this_thread::sleep_for(10ms);
    vivants = membres_vivants();
  }
  EXPECT_EQ(vivants, 0);
}

TEST(Commande, SortieCoupeeAuxBornes) {
  tests::DossierTemporaire temp;
  // Builds an output of an exact length without a final newline: 7000 characters pass whole, and
  // at 7001 the single middle one gives way to the marker.
  const auto entiere = executer("head -c 7000 /dev/zero | tr '\\0' a", temp.chemin());
  EXPECT_EQ(entiere["output"], std::string(7000, 'a'));
  EXPECT_FALSE(entiere["truncated"].get<bool>());
  const auto coupee = executer("head -c 7001 /dev/zero | tr '\\0' a", temp.chemin());
  EXPECT_EQ(coupee["output"], std::string(3500, 'a') + "\n… [milieu omis]\n" + std::string(3500, 'a'));
  EXPECT_TRUE(coupee["truncated"].get<bool>());

  // Code points, not bytes.
  EXPECT_FALSE(detail::observer(repete("é", 7000)).second);
  EXPECT_EQ(detail::observer(repete("é", 7001)).first,
            repete("é", 3500) + "\n… [milieu omis]\n" + repete("é", 3500));
}

TEST(Commande, LignesDErreurDuMilieu) {
  // The head repeats an error line: its copy in the middle is not brought back.
  const std::string tete = repete("error: début\n", 300), queue = repete("fin\n", 900);
  const std::string sortie =
      tete + "Traceback (most recent call last)\nrien\n  File x, line 3\nerror: début\nValueError: x\n" +
      queue;
  const auto [texte, coupe] = detail::observer(sortie);
  ASSERT_TRUE(coupe);
  const std::string attendu_milieu =
      "\n… [milieu omis]\n\nTraceback (most recent call last)\nValueError: x\n";
  EXPECT_EQ(texte, support::premiers(sortie, 3500) + attendu_milieu + support::derniers(sortie, 3500));

  // One huge line is cut; more than forty lines are not all kept.
  const std::string enorme = tete + "error" + std::string(5000, 'x') + "\n" + queue;
  // "error" and 995 x make the 1000 characters kept of a line before the "…".
  EXPECT_NE(detail::observer(enorme).first.find("error" + std::string(995, 'x') + "…\n"), std::string::npos);
  std::string beaucoup = tete;
  // Numbered 0 to 49 in order: the first forty are kept, so 39 is the last one present and 40 the
  // first one missing.
  for (int i = 0; i < 50; ++i) beaucoup += "failed " + std::to_string(i) + "\n";
  const auto avec_beaucoup = detail::observer(beaucoup + queue).first;
  EXPECT_NE(avec_beaucoup.find("failed 39\n"), std::string::npos);
  EXPECT_EQ(avec_beaucoup.find("failed 40\n"), std::string::npos);
}

// The linear scan gives what the plain rule gives, on outputs mixing every kind of line end, error
// words, repeats of the head and the tail, and non-ASCII text.
TEST(Commande, ObservationConformeALaRegleSimple) {
  // "rR" and "aI" hold letter pairs the scan looks for first, without an error word around them.
  // The last character of "tracebac\xE2\x84\xAA" is the Kelvin sign, which equals k when case is
  // ignored, so an ASCII-only comparison would miss it.
  const char* morceaux[] = {"error",
                            "Fail",
                            "fail-safe",
                            "failed",
                            "ok",
                            "é",
                            "x",
                            " ",
                            "\n",
                            "\r\n",
                            "\x0b",
                            "\xC2\x85",
                            "\xE2\x80\xA8",
                            "Traceback",
                            "ERREUR",
                            "ligne\n",
                            "0123456789",
                            "tracebac\xE2\x84\xAA",
                            "rR",
                            "aI"};
  // A fixed seed gives the same outputs on each run, so a failing `essai` can be replayed.
  std::mt19937 aleatoire(11);
  for (int essai = 0; essai < 60; ++essai) {
    std::string sortie;
    // Between 7100 and 10099 characters, always above the 7000 limit, so every trial goes through
    // the trimming.
    const std::size_t voulus = 7100 + aleatoire() % 3000;
    for (std::size_t n = 0; n < voulus;) {
      const char* morceau = morceaux[aleatoire() % std::size(morceaux)];
      sortie += morceau;
      n += support::nb_caracteres(morceau);
    }
    ASSERT_EQ(detail::observer(sortie), observer_reference(sortie)) << essai;
  }
}

// The middle scan looks for "rr", "ai" and "eb" in ASCII before asking the expression: that is only
// sound while no other character matches those letters without case.
TEST(Commande, SeulesLesLettresAsciiSansCasseDuPrefiltre) {
  // The class is the set of letters in the three pairs; "error", "fail" and "traceback" each
  // contain one of those pairs.
  const support::Regex lettres("[raieb]", support::Regex::insensible);
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    // Surrogates are not characters and have no valid UTF-8 form.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string texte;
    support::ajouter_point(texte, c);
    ASSERT_FALSE(lettres.trouve(texte)) << std::hex << static_cast<unsigned long>(c);
  }
}

TEST(Commande, TexteDuModeleEtCodeRelu) {
  const Json resultat{{"command", "ls"}, {"cwd", "/w"},        {"exit_code", 0},
                      {"output", "é"},   {"truncated", false}, {"sandbox", "off"}};
  EXPECT_EQ(formater_run(resultat),
            "exit_code: 0\n{\"command\": \"ls\", \"cwd\": \"/w\", \"exit_code\": 0, \"output\": \"é\", "
            "\"truncated\": false, \"sandbox\": \"off\"}");
  // When the text starts with an "exit_code:" line, that line decides alone: "deux" gives nothing
  // even though the JSON below it holds 2. Otherwise the code is taken from a JSON object, as a
  // number or as numeric text; null, a missing key, an array or text that is not JSON give
  // nothing.
  const std::pair<std::string, std::optional<long>> cas[] = {
      {"exit_code: 2\n{}", 2},
      {"exit_code:  -3 ", -3},
      {"exit_code: deux\n{\"exit_code\": 2}", std::nullopt},
      {R"({"exit_code": 3})", 3},
      {R"({"exit_code": "4"})", 4},
      {R"({"exit_code": null})", std::nullopt},
      {R"({"error": "délai dépassé"})", std::nullopt},
      {"[1, 2]", std::nullopt},
      {"pas du json", std::nullopt},
  };
  for (const auto& [texte, code] : cas) EXPECT_EQ(exit_code_depuis(texte), code) << texte;
}

TEST(Commande, VariableSandboxDecide) {
  tests::DossierTemporaire temp;
  {
    // The value is read without its spaces and whatever its case.
    tests::VariableTemporaire variable("VELQUIN_SANDBOX", " OFF ");
    EXPECT_EQ(run_command("true", temp.chemin())["sandbox"], "off");
  }
  // Both variables are removed, so the default choice is tested and not the one set on the
  // machine.
  tests::VariableTemporaire sans("VELQUIN_SANDBOX", std::nullopt);
  tests::VariableTemporaire sans_backend("VELQUIN_SANDBOX_BACKEND", std::nullopt);
  const auto resultat = run_command("echo $HOME", temp.chemin());
  EXPECT_EQ(resultat["sandbox"], "bwrap");  // bubblewrap is installed by the set-up script
  // $HOME is expanded by the shell inside the sandbox, so this shows the home folder that commands
  // see there.
  EXPECT_EQ(resultat["output"], "/tmp/vq-home\n");
  EXPECT_EQ(resultat["exit_code"], 0);
}

TEST(Commande, SandboxImpossible) {
  tests::DossierTemporaire temp;
  // An empty folder as the whole PATH hides bwrap, so a sandbox is requested while no backend can
  // be found. The command must then be refused, not run without one.
  tests::VariableTemporaire path("PATH", temp.chemin().string());
  EXPECT_EQ(support::ecrire_json(run_command("ls", temp.chemin(), 60, {true, true, std::nullopt})),
            support::ecrire_json(Json{
                {"error", "sandbox demandé mais aucun backend disponible (connus sur cette machine: aucun)"},
                {"command", "ls"},
                {"sandbox", "unavailable"}}));
  EXPECT_EQ(std::get<std::string>(preparer_execution("ls", temp.chemin(), {true, true, std::nullopt})),
            "sandbox demandé mais aucun backend disponible (connus sur cette machine: aucun)");
  // A blank command is reported as such even while no backend can be found.
  EXPECT_EQ(std::get<std::string>(preparer_execution(" ", temp.chemin())), "commande vide");
}

TEST(Commande, AucunDescripteurPerdu) {
  tests::DossierTemporaire temp;
  auto ouverts = [] {
    // The iterator holds a descriptor of its own during the count, but does so in both counts, so
    // it cancels out.
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto avant = ouverts();
  // Both streams are used on each run; a single descriptor left open per run would raise the count
  // by 100.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(executer("echo a; echo b >&2", temp.chemin())["exit_code"], 0);
  EXPECT_EQ(ouverts(), avant);
}

TEST(ConcurrenceCommandes, PlusieursALaFois) {
  tests::DossierTemporaire temp;
  std::vector<std::string> sorties(4);
  {
    std::vector<std::jthread> fils;
    for (std::size_t i = 0; i < sorties.size(); ++i) {
      // `i` is copied because the loop goes on changing it. Each thread writes only its own
      // string, in a vector whose size no longer changes, and the inner block joins them all
      // before the strings are read.
      fils.emplace_back([&, i] {
        for (int n = 0; n < 5; ++n) {
          const auto resultat = executer("sleep 0.05; echo " + std::to_string(i), temp.chemin());
          sorties[i] += resultat["output"].get<std::string>();
        }
      });
    }
  }
  for (std::size_t i = 0; i < sorties.size(); ++i) EXPECT_EQ(sorties[i], repete(std::to_string(i) + "\n", 5));
}

// A cancellation requested from another thread stops the command at once: its whole group dies, the
// grandchild it waits for included, and the result says so with what had been printed. Requested
// before the start, it runs nothing.
TEST(ConcurrenceCommandes, AnnulationTueLeGroupe) {
  tests::DossierTemporaire temp;
  support::Annulation annulation;
  Horloge::time_point demandee;
  std::jthread annuleur([&] {
    std::this_thread::sleep_for(200ms);
    demandee = Horloge::now();
    annulation.demander();
  });
  const std::string commande = "echo $$; sleep 300 & wait";
  const auto resultat = run_command(commande, temp.chemin(), 600, SANS_SANDBOX, &annulation);
  // Taken before the join, so that the wait for the other thread is not measured. `demandee` is
  // read only after the join, which makes the other thread's write visible.
  const auto rendu = Horloge::now();
  annuleur.join();
  const auto attente = std::chrono::duration_cast<std::chrono::milliseconds>(rendu - demandee);
  std::cout << "[ mesure ] annulation → retour de run_command : " << attente.count() << " ms\n";
  EXPECT_LT(attente, 10s);  // the command would run 300 s
  ASSERT_TRUE(resultat.contains("output")) << support::ecrire_json(resultat);
  // The process id cannot be known in advance, so the output is copied into the expected result.
  // Unlike after a delay, "truncated" is false here.
  const std::string sortie = resultat["output"];
  EXPECT_EQ(support::ecrire_json(resultat), support::ecrire_json(Json{{"error", "commande interrompue"},
                                                                      {"command", commande},
                                                                      {"output", sortie},
                                                                      {"truncated", false},
                                                                      {"sandbox", "off"}}));
  // std::stol stops at the newline, leaving the id of the shell and of its group.
  const long groupe = std::stol(sortie);
  EXPECT_EQ(tests::attendre_disparition([groupe] { return tests::processus_du_groupe(groupe); }),
            std::vector<long>{});

  // The same object is still in the requested state, so this call must return before the shell
  // could create the file.
  const auto jamais = run_command("touch lance", temp.chemin(), 60, SANS_SANDBOX, &annulation);
  EXPECT_EQ(jamais["error"], "commande interrompue");
  EXPECT_FALSE(fs::exists(temp.chemin() / "lance"));
}

// A server started in the background with its output redirected holds neither the call nor the
// pipes, and a cancellation that comes once the call has returned leaves it running.
TEST(Commande, ServeurEnArrierePlanNiAttenduNiTue) {
  tests::DossierTemporaire temp;
  support::Annulation annulation;
  const auto debut = Horloge::now();
  const auto resultat =
      run_command("sleep 300 > /dev/null 2>&1 & echo $!", temp.chemin(), 60, SANS_SANDBOX, &annulation);
  const auto duree = Horloge::now() - debut;
  ASSERT_EQ(resultat["exit_code"], 0) << support::ecrire_json(resultat);
  const long serveur = std::stol(resultat["output"].get<std::string>());
  // Kills the server when the test ends, since nothing else would before its 300 s are over.
  // Declared after `temp`, it is destroyed first, so the server is stopped before the folder
  // object goes.
  const struct Arret {
    long pid;
    ~Arret() { ::kill(static_cast<pid_t>(pid), SIGKILL); }
  } arret{serveur};
  EXPECT_LT(duree, 30s);  // waiting for the server would take 300 s
  annulation.demander();
  // Leaves time for a wrongly sent kill to show; the server must then still be the only process
  // found for this folder.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(tests::processus_dans(temp.chemin()), std::vector<long>{serveur});
}

}  // namespace
}  // namespace velquin::filesystem::operations
