/*
 * Turns the words of the command line into an Arguments value, a help text or an error text,
 * without printing or exiting itself. One table of options drives the lookup, the usage line and
 * the help, so an option added there appears in all three. analyser_arguments walks the words and
 * hands each option to lire_option, which finds it, checks its value and applies it. Any problem
 * is thrown as Erreur and becomes a result with status 2 at the end of that walk.
 */
#include "velquin/cli/arguments.hpp"

#include <functional>

namespace velquin::cli {

namespace {

const std::vector<std::string> BACKENDS = {"auto", "docker", "podman", "bwrap", "macos"};
const std::vector<std::string> MODES_RUN = {"ask", "auto", "smart"};

constexpr const char* DESCRIPTION = "Velquin — agent de code dans le terminal";
constexpr const char* EPILOGUE =
    "commandes : login, logout, status, update, --version\n"
    "velquin help pour le détail\n"
    "sécurité : --read-only, --sandbox / --no-sandbox, --yes\n"
    "  --run-mode ask|auto|smart  (défaut: smart)\n"
    "  (VELQUIN_READ_ONLY / VELQUIN_SANDBOX / VELQUIN_RUN_MODE)\n";

// An empty `metavar` is what makes an option a flag: lire_option then refuses a value, and the
// usage and help show none.
struct Option {
  std::string court;     // "-w", or empty
  std::string nom_long;  // "--workspace"
  std::string metavar;   // empty for a flag
  // Not owned; the list must live as long as the table. Null means that any text is accepted.
  const std::vector<std::string>* choix = nullptr;
  std::string aide;
  // Receives an empty text for a flag. It runs again when an option is repeated, so the last value
  // given wins.
  std::function<void(Arguments&, const std::string&)> appliquer;
};

// Built once, on first use, and never changed, so the references returned by trouver stay valid.
// Its order is the order of the usage line, of the help and of the candidates in an ambiguity
// error. -h and --help are not in it: they are matched exactly by analyser_arguments and cannot be
// abbreviated.
const std::vector<Option>& options() {
  static const std::vector<Option> liste = {
      {"-w", "--workspace", "WORKSPACE", nullptr, "Espace de travail",
       [](Arguments& a, const std::string& v) { a.workspace = v; }},
      {"", "--model", "MODEL", nullptr, "", [](Arguments& a, const std::string& v) { a.model = v; }},
      {"", "--host", "HOST", nullptr, "", [](Arguments& a, const std::string& v) { a.host = v; }},
      {"", "--plain", "", nullptr, "Sans couleurs", [](Arguments& a, const std::string&) { a.plain = true; }},
      {"", "--read-only", "", nullptr, "Mode lecture seule (pas d'edit/write/mkdir/run)",
       [](Arguments& a, const std::string&) { a.read_only = true; }},
      {"", "--sandbox", "", nullptr, "Forcer le sandbox (docker/podman/bwrap/macos)",
       [](Arguments& a, const std::string&) { a.sandbox = true; }},
      {"", "--no-sandbox", "", nullptr, "Désactiver le sandbox",
       [](Arguments& a, const std::string&) { a.no_sandbox = true; }},
      {"", "--sandbox-backend", "SANDBOX_BACKEND", &BACKENDS, "Backend sandbox (défaut: auto)",
       [](Arguments& a, const std::string& v) { a.sandbox_backend = v; }},
      {"", "--sandbox-no-net", "", nullptr, "Couper le réseau dans le sandbox",
       [](Arguments& a, const std::string&) { a.sandbox_no_net = true; }},
      {"-y", "--yes", "", nullptr, "Ne pas demander de confirmation avant run (= --run-mode auto)",
       [](Arguments& a, const std::string&) { a.yes = true; }},
      {"", "--run-mode", "RUN_MODE", &MODES_RUN,
       "Politique run : ask (toujours), auto (jamais), smart (risqués)",
       [](Arguments& a, const std::string& v) { a.run_mode = v; }},
  };
  return liste;
}

// `avant` and `apres` surround each word while `separateur` goes only between two: quotes and ", "
// turn ask and auto into 'ask', 'auto'.
std::string joindre(const std::vector<std::string>& mots, const std::string& avant, const std::string& apres,
                    const std::string& separateur) {
  std::string texte;
  for (std::size_t i = 0; i < mots.size(); ++i) texte += (i ? separateur : "") + avant + mots[i] + apres;
  return texte;
}

std::string forme_valeur(const Option& option) {
  if (option.choix) return "{" + joindre(*option.choix, "", "", ",") + "}";
  return option.metavar;
}

std::string nom_affiche(const Option& option) {
  return option.court.empty() ? option.nom_long : option.court;
}

// Carries a message up to analyser_arguments. It does not derive from std::exception, so a handler
// for that type would not catch it.
struct Erreur {
  std::string message;
};

// Exact long names, then unambiguous prefixes of them, as users abbreviate long options.
const Option& trouver(const std::string& nom) {
  // The exact pass must come first: "--sandbox" is also a prefix of "--sandbox-backend" and
  // "--sandbox-no-net" and would otherwise be ambiguous.
  for (const auto& option : options()) {
    if (nom == option.court || nom == option.nom_long) return option;
  }
  const Option* trouve = nullptr;
  std::vector<std::string> candidats;
  // A bare "--", which is what remains of "--=x", is kept out because it would match every long
  // name.
  if (nom.size() > 2 && nom.rfind("--", 0) == 0) {
    for (const auto& option : options()) {
      if (option.nom_long.rfind(nom, 0) == 0) {
        trouve = &option;
        candidats.push_back(option.nom_long);
      }
    }
  }
  // "--run" finds only --run-mode, while "--sandbox-" fits two names and is refused with both
  // listed.
  if (candidats.size() > 1) {
    throw Erreur{"option ambiguë : " + nom + " pourrait être " + joindre(candidats, "", "", ", ")};
  }
  if (!trouve) throw Erreur{"argument non reconnu : " + nom};
  return *trouve;
}

void verifier_choix(const Option& option, const std::string& valeur) {
  if (!option.choix) return;
  for (const auto& choix : *option.choix) {
    if (choix == valeur) return;
  }
  throw Erreur{"argument " + option.nom_long + " : choix invalide : '" + valeur + "' (choisir parmi " +
               joindre(*option.choix, "'", "'", ", ") + ")"};
}

// A lone "-" is not an option, so it can serve as a value or as the prompt.
bool ressemble_option(const std::string& mot) { return mot.size() > 1 && mot[0] == '-'; }

std::string aligner(const std::string& gauche, const std::string& aide) {
  constexpr std::size_t colonne = 24;
  if (aide.empty()) return "  " + gauche + "\n";
  // Help text starts at column 24. A left part of up to 19 characters shares its line, with at
  // least three spaces between; from 20 on, the help moves to the next line at the same column.
  if (gauche.size() + 2 < colonne - 2)
    return "  " + gauche + std::string(colonne - 2 - gauche.size(), ' ') + aide + "\n";
  return "  " + gauche + "\n" + std::string(colonne, ' ') + aide + "\n";
}

// One option at position i (with its value when it takes one); returns the next position.
std::size_t lire_option(const std::vector<std::string>& brut, std::size_t i, Arguments& arguments) {
  std::string mot = brut[i];
  std::optional<std::string> valeur;
  if (mot.rfind("--", 0) == 0) {
    // Only the first "=" separates: "--model=a=b" gives the value "a=b". "--model=" gives an empty
    // value, which counts as present.
    if (auto egal = mot.find('='); egal != std::string::npos) {
      valeur = mot.substr(egal + 1);
      mot = mot.substr(0, egal);
    }
  } else if (mot.size() > 2) {
    valeur = mot.substr(2);  // "-wDOSSIER"
    mot = mot.substr(0, 2);
  }
  const Option& option = trouver(mot);
  if (option.metavar.empty()) {
    // Also rejects grouped short flags: "-yw" is read as -y with the value "w".
    if (valeur) throw Erreur{"argument " + nom_affiche(option) + " : aucune valeur attendue"};
    option.appliquer(arguments, "");
    return i + 1;
  }
  if (!valeur) {
    // A next word beginning with a dash is taken as a forgotten value, so "--model --plain" is an
    // error. A value that does begin with a dash has to be written "--model=-x".
    if (i + 1 >= brut.size() || ressemble_option(brut[i + 1])) {
      throw Erreur{"argument " + nom_affiche(option) + " : une valeur est attendue"};
    }
    valeur = brut[++i];
  }
  // Checked before it is applied, so a refused value never reaches `arguments`.
  verifier_choix(option, *valeur);
  option.appliquer(arguments, *valeur);
  return i + 1;
}

}  // namespace

std::string ligne_usage() {
  std::string ligne = "usage: velquin [-h]";
  for (const auto& option : options()) {
    ligne += " [" + nom_affiche(option) + (option.metavar.empty() ? "" : " " + forme_valeur(option)) + "]";
  }
  return ligne + " [prompt]\n";
}

std::string texte_aide() {
  std::string texte = ligne_usage() + "\n" + DESCRIPTION + "\n\narguments positionnels :\n";
  texte += aligner("prompt", "Requête unique");
  texte += "\noptions :\n";
  texte += aligner("-h, --help", "affiche cette aide et quitte");
  for (const auto& option : options()) {
    const std::string valeur = option.metavar.empty() ? "" : " " + forme_valeur(option);
    // Repeats the value after both names, as in "-w WORKSPACE, --workspace WORKSPACE"; at 35
    // characters this one pushes its help to the next line.
    std::string gauche = option.court.empty() ? "" : option.court + valeur + ", ";
    texte += aligner(gauche + option.nom_long + valeur, option.aide);
  }
  return texte + "\n" + EPILOGUE;
}

Analyse analyser_arguments(const std::vector<std::string>& brut, const std::string& modele_defaut,
                           const std::string& hote_defaut) {
  Arguments arguments;
  arguments.model = modele_defaut;
  arguments.host = hote_defaut;
  std::vector<std::string> positionnels;
  try {
    bool fin_des_options = false;
    for (std::size_t i = 0; i < brut.size();) {
      const std::string& mot = brut[i];
      // Only the first "--" is swallowed. After it every word is positional, even "-h" or another
      // "--".
      if (!fin_des_options && mot == "--") {
        fin_des_options = true;
        ++i;
      } else if (!fin_des_options && (mot == "-h" || mot == "--help")) {
        // Ends the walk at once: words after -h are not examined, but an error in an earlier word
        // has already won.
        return Analyse{std::nullopt, 0, texte_aide(), ""};
      } else if (!fin_des_options && ressemble_option(mot)) {
        i = lire_option(brut, i, arguments);
      } else {
        positionnels.push_back(mot);
        ++i;
      }
    }
    if (positionnels.size() > 1) {
      // The first positional is the prompt and the message lists the rest, so an unquoted prompt
      // such as: corrige le bug is refused with "le bug".
      throw Erreur{"arguments non reconnus : " +
                   joindre({positionnels.begin() + 1, positionnels.end()}, "", "", " ")};
    }
  } catch (const Erreur& erreur) {
    return Analyse{std::nullopt, 2, "", ligne_usage() + "velquin: erreur: " + erreur.message + "\n"};
  }
  if (!positionnels.empty()) arguments.prompt = positionnels.front();
  return Analyse{std::move(arguments), 0, "", ""};
}

}  // namespace velquin::cli
