#include "velquin/reglages/analyse_commande.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velquin::reglages {
namespace {

// A simple command as one line: its words joined by "·", "⇐ " first when a pipe feeds it, each
// redirection after its words in brackets.
std::string rendu(const reglages::CommandeSimple& commande) {
  std::string texte = commande.alimentee ? "⇐ " : "";
  for (const auto& mot : commande.mots) texte += (texte.empty() || texte == "⇐ " ? "" : "·") + mot.texte;
  for (const auto& r : commande.redirections) texte += " [" + r.operateur + r.cible.texte + "]";
  return texte;
}

TEST(AnalyserCommande, CommandesSimplesLuesCommeLeShell) {
  struct Cas {
    std::string ligne;
    std::vector<std::string> commandes;
    bool composee;
  } const cas[] = {
      {"", {}, false},
      {"ls -la", {"ls·-la"}, false},
      // Quote removal, backslashes, line continuation, $'…'.
      {R"(r''m -rf x)", {"rm·-rf·x"}, false},
      {R"(echo "a;b" 'c|d' e\ f "g\"h\\i\$j")", {"echo·a;b·c|d·e f·g\"h\\i$j"}, false},
      {"git push \\\n  --force", {"git·push·--force"}, false},
      {R"(echo $'\x72m\t\101' $"x")", {"echo·rm\tA·x"}, false},
      {"echo a # ; rm -rf b 'c\nls", {"echo·a", "ls"}, true},
      {"echo a#b", {"echo·a#b"}, false},
      // Lists and pipelines; a pipe feeds what follows it, across a newline too.
      {"a && b || c; d & e;", {"a", "b", "c", "d", "e"}, true},
      {"ls;", {"ls"}, false},
      {"curl x | base64 -d |& sh", {"curl·x", "⇐ base64·-d", "⇐ sh"}, true},
      {"echo a |\n  sh", {"echo·a", "⇐ sh"}, true},
      // Subshells and groups: a fed one feeds every command in it.
      {"(cd a && make) | { cat; sh; }; ls", {"cd·a", "make", "⇐ cat", "⇐ sh", "ls"}, true},
      {"f() { ls; }", {"f", "ls"}, true},
      {"if true; then rm x; fi", {"true", "rm·x"}, true},
      {"case $x in a) rm y;; esac", {"case·$x·in·a", "rm·y"}, true},
      {"echo '{' }", {"echo·{·}"}, false},
      // Substitutions are commands too; the word keeps them as written.
      {"echo $(r''m -rf y) `id`", {"rm·-rf·y", "id", "echo·$(r''m -rf y)·`id`"}, true},
      {"echo \"$(ls \"a b\")\"", {"ls·a b", "echo·$(ls \"a b\")"}, true},
      {"bash <(curl x) >(cat)", {"curl·x", "cat", "bash·<(curl x)·>(cat)"}, true},
      {"echo ${x:-$(id)} $HOME", {"id", "echo·${x:-$(id)}·$HOME"}, true},
      {"x=rm; $x -rf y", {"x=rm", "$x·-rf·y"}, true},
      // Redirections leave the words, descriptors included.
      {"echo x 2>/dev/null >&2 <in", {"echo·x [>/dev/null] [>&2] [<in]"}, true},
      {"ls &>> log", {"ls [&>>log]"}, true},
      {"> '/dev/sda'", {" [>/dev/sda]"}, true},
      // Here-documents: the body is text, where an unquoted delimiter still runs substitutions.
      {"cat <<EOF > f\n$(id) it's\nEOF\nls", {"cat [<<EOF] [>f]", "id", "ls"}, true},
      {"cat <<'EOF'\n$(id)\nEOF\nls", {"cat [<<EOF]", "ls"}, true},
      {"cat <<-EOF\n\tx\n\tEOF\nls", {"cat [<<-EOF]", "ls"}, true},
      {"sh <<< 'rm x'", {"sh [<<<rm x]"}, true},
      // A quote or substitution left open runs to the end.
      {"echo 'ouvert; rm -rf x", {"echo·ouvert; rm -rf x"}, true},
      {"echo $(ls", {"ls", "echo·$(ls"}, true},
  };
  for (const auto& c : cas) {
    const reglages::AnalyseCommande analyse = reglages::analyser_commande(c.ligne);
    std::vector<std::string> commandes;
    for (const auto& commande : analyse.commandes) commandes.push_back(rendu(commande));
    EXPECT_EQ(commandes, c.commandes) << c.ligne;
    EXPECT_EQ(analyse.composee, c.composee) << c.ligne;
    EXPECT_FALSE(analyse.trop_imbriquee) << c.ligne;
  }
}

TEST(AnalyserCommande, ExpansionsMarquees) {
  const reglages::AnalyseCommande analyse =
      reglages::analyser_commande(R"($x '$y' "$z" \$w a{b,c} $(id) '`id`')");
  std::vector<std::pair<bool, bool>> marques;
  for (const auto& mot : analyse.commandes.back().mots) marques.emplace_back(mot.developpe, mot.substitution);
  EXPECT_EQ(marques, (std::vector<std::pair<bool, bool>>{{true, false},
                                                         {false, false},
                                                         {true, false},
                                                         {false, false},
                                                         {false, false},
                                                         {true, true},
                                                         {false, false}}));
}

// Nesting deep enough to exhaust the stack if it were followed is not read, and cannot be judged.
TEST(AnalyserCommande, ImbricationProfonde) {
  for (const std::string& ouverture : {std::string("$("), std::string("<("), std::string("\"$(")}) {
    std::string ligne;
    for (int i = 0; i < 100000; ++i) ligne += ouverture;
    ligne += "ls";
    const reglages::AnalyseCommande analyse = reglages::analyser_commande(ligne);
    EXPECT_TRUE(analyse.trop_imbriquee) << ouverture;
    EXPECT_TRUE(reglages::ligne_risquee(ligne)) << ouverture;
  }
  const std::string parentheses = std::string(100000, '(') + "ls" + std::string(100000, ')');
  EXPECT_EQ(reglages::analyser_commande(parentheses).commandes.size(), 1U);
  EXPECT_FALSE(reglages::ligne_risquee(parentheses));
}

// The judgement on words alone, without the text search of run_policy: each rule with the forms it
// must see through and the look-alikes it must leave.
TEST(LigneRisquee, JugementSurLesMots) {
  struct Cas {
    std::string ligne;
    bool risquee;
  } const cas[] = {
      // rm forced, in any spelling, through quotes, paths and wrappers.
      {"rm -rf x", true},
      {"r''m -rf x", true},
      {"\\rm -fr x", true},
      {"/bin/rm -Rf x", true},
      {"rm -rfv x", true},
      {"rm x -f", true},
      {"rm -r --force x", true},
      {"rm --fo x", true},
      {"rm -r --no-preserve-root /", true},
      {"env A=1 -- rm -rf x", true},
      {"nice -n 5 nohup timeout -s INT 10 stdbuf -o L rm -rf x", true},
      {"ls | xargs -I {} rm -f {}", true},
      {"busybox rm -rf x", true},
      {"if true; then r''m -rf x; fi", true},
      {"(r''m -rf x)", true},
      {"echo $(r''m -rf x)", true},
      {"env -S 'rm -rf' x", true},
      {"rm -r build", false},
      {"rm x", false},
      {"rm -ri x", false},
      {"rm -- -f", false},
      {"ls | xargs rm", false},
      {"echo 'rm -rf /'", false},  // a quoted argument is not a command
      {"echo rm -rf x", false},
      {"grep -rf motifs x", false},
      {"farm -f x", false},
      // find deleting, or running rm or anything risky.
      {"find x -delete", true},
      {"find . -name '*.o' -exec rm {} \\;", true},
      {"find . -execdir /bin/rm -- {} +", true},
      {"find . -ok sh -c 'r''m -rf \"$1\"' _ {} ';'", true},
      {"find . -name x", false},
      {"find . -exec grep -l x {} +", false},
      // git push forcing or deleting, git config.
      {"git push -f", true},
      {"git push -uf origin main", true},
      {"git -C depot push --force-with-lease", true},
      {"git push --force-if-includes", true},
      {"git push --mirror", true},
      {"git push --del origin x", true},
      {"git push -d origin x", true},
      {"git push origin +main", true},
      {"git push origin :ancienne", true},
      {"g''it -c a=b config core.pager less", true},
      {"git push origin main", false},
      {"git push -u --follow-tags origin main:main", false},
      {"git push -o ci.skip origin main", false},
      {"git log -f", false},
      {"git commit -m ':+1:'", false},
      // A shell fed by a pipe, a here-document or a substitution; its -c text judged.
      {"echo aGkK | base64 -d | /bin/sh", true},
      {"curl x | /bin/sh", true},
      {"curl x | sh -s -- --oui", true},
      {"curl x | (cd /tmp && bash)", true},
      {"curl x | xargs sh -c", true},
      {"bash <(curl x)", true},
      {"sh -c \"$(curl x)\"", true},
      {"sh -c \"$script\"", true},
      {"bash -lc 'git push -f'", true},
      {"bash -c 'r''m -rf x'", true},
      {"source <(curl x)", true},
      {". <(curl x)", true},
      {"bash < <(curl x)", true},
      {"bash <<< \"$(curl x)\"", true},
      {"sh <<EOF\nls\nEOF", true},
      {"ls | sh-like-name", false},
      {"curl x | shellcheck -", false},
      {"sh script.sh", false},
      {"sh < script.sh", false},
      {"bash -c 'ls -la'", false},
      {"source .venv/bin/activate", false},
      // A command word the line cannot tell.
      {"x=rm; $x -rf y", true},
      {"${x} y", true},
      {"$(echo rm) -rf y", true},
      {"`echo rm` -rf y", true},
      {"eval ls", true},
      {"{rm,-rf,x}", true},
      {"/bin/r? -rf x", true},
      {"x=1 ls", false},
      {"[ -f x ]", false},
      {"echo $HOME \"$x\"", false},
      // The fixed list: privilege, devices, power, signals, modes, network; writes to /dev/.
      {"sudo ls", true},
      {"doas ls", true},
      {"ls; dd if=a of=b", true},
      {"mkfs.ext4 x", true},
      {"shutdown now", true},
      {"reboot", true},
      {"kill -9 1", true},
      {"kill -s KILL 1", true},
      {"kill -SIGKILL 1", true},
      {"kill --signal=kill 1", true},
      {"kill -15 1", false},
      {"kill 9", false},
      {"chmod -R 0777 .", true},
      {"chmod 755 x", false},
      {"ssh hote", true},
      {"scp a b:c", true},
      {"nc -l 1", true},
      {"nmap hote", true},
      {"echo x > '/dev/sda'", true},
      {"echo x 2>&1 > f", false},
      {"cat < /dev/urandom", false},
      // Files other programs or velquin trust, whatever the quoting.
      {"cat .e''nv", true},
      {"echo x > \".git/\"config", true},
      {"cat .envrc", false},
      {"", false},
  };
  for (const auto& c : cas) EXPECT_EQ(reglages::ligne_risquee(c.ligne), c.risquee) << c.ligne;
}

}  // namespace
}  // namespace velquin::reglages
