/*
 * Assembles the agent's system prompt from fixed French text blocks; the workspace path is the
 * only text inserted at run time. build_system_prompt starts from the introduction and then
 * branches once. The read-only form is one fixed sequence of blocks, while the full form adds the
 * writing tools, a note on `run` chosen from the sandbox request, and a longer set of rules. Both
 * share the reading tools and the plan, search and MCP rules, and each ends on its own closing
 * paragraph. No state is kept between calls.
 */
#include "velquin/agent/outils/consigne.hpp"

#include <string_view>

namespace velquin::agent::outils {

namespace {

// The @WORKSPACE@ marker has to stay in this text: introduction() uses the result of find()
// directly, and std::string::replace throws std::out_of_range when given npos. The block ends with
// an empty line, so whatever is appended next starts a new paragraph.
constexpr std::string_view INTRODUCTION = R"(Tu es Velquin, un agent de code local.
Espace de travail : @WORKSPACE@

Tu n'as aucun accès au disque en dehors des outils. N'invente ni chemin, ni contenu de fichier, ni nom d'outil.
Chemins relatifs à l'espace de travail. Un chemin hors de cet espace est refusé.
Appelle les outils par l'API, pas en collant du JSON dans le texte. Plusieurs outils indépendants peuvent partir dans le même tour.

)";
// Used by both forms of the prompt, so it may only name tools that a read-only agent also has.
// Like the other blocks it ends with a newline, which lets the next list of tools be appended
// without a separator.
constexpr std::string_view OUTILS_LECTURE =
    R"(- tree : carte courte (profondeur 2). Sur un gros dépôt, search/grep plutôt qu'un arbre complet.
- ls, find : lister un dossier, ou chercher un nom de fichier.
- search : index FTS du workspace (chemins, symboles, contenu).
- grep : localiser une chaîne. Un hit = chemin relatif, numéro de ligne, une ligne.
- read : lire une fenêtre (défaut 100 lignes). Les lignes sont préfixées par N| (numéro). Ce préfixe n'est pas du code. S'il reste des lignes, has_more est vrai.
)";
constexpr std::string_view OUTILS_MUTATION =
    R"(- edit : soit old + new (extrait exact unique, sans N|), soit start_line + end_line + new (plage inclusive). Les deux ensemble : la plage est utilisée si elle recopie old, sinon old. Ne relis pas le fichier juste après un edit réussi.
- write : créer ou remplacer un fichier entier. mkdir : dossier vide.
- todo_write / todo_read : plan de tâches pour coordonner.
- task : sous-agent (explore | implement | verify) avec brief autonome.
)";
// Worded as a possibility because, without an explicit request, this code does not know whether
// the command will really be confined.
constexpr std::string_view RUN_AUTO =
    R"(- run : shell dans l'espace de travail (&& et pipes permis). Peut être confiné via bubblewrap selon la config. Le résultat commence par exit_code. Un délai renvoie la sortie déjà produite. L'utilisateur peut devoir confirmer avant l'exécution.
)";
constexpr std::string_view RUN_FORCE =
    R"(- run : shell confiné (sandbox docker/podman/bwrap/macos selon la machine) dans l'espace de travail (HOME isolé ; hors workspace bloqué). Le shell utilisateur du REPL utilise le même confinement. && et pipes permis. Le résultat commence par exit_code. L'utilisateur peut devoir confirmer avant l'exécution.
)";
constexpr std::string_view RUN_REFUS =
    R"(- run : shell dans l'espace de travail (&& et pipes permis), mêmes droits que le processus — pas de sandbox OS. Le résultat commence par exit_code. Un délai renvoie la sortie déjà produite. L'utilisateur peut devoir confirmer avant l'exécution.
)";
// Names the available tools in full, so this list has to follow any change to the read-only tool
// set. The model is told here that writing and shell are out of reach, before it reads the list of
// tools.
constexpr std::string_view LECTURE_SEULE =
    R"(MODE LECTURE SEULE : tu ne peux pas modifier le disque ni lancer de shell.
Outils disponibles : tree, ls, find, grep, read, search, todo_write, todo_read, task.

)";
// Read-only counterpart of the last two lines of OUTILS_MUTATION: `task` is offered with the
// explore type alone.
constexpr std::string_view OUTILS_COORDINATION_LECTURE = R"(- todo_write / todo_read : plan de tâches.
- task : sous-agent explore (lecture seule) pour cartographier une zone.
)";
constexpr std::string_view REGLE_PLAN = R"(Coordination — plan de tâches :
Pour une tâche multi-fichiers, un greenfield, ou plus de 2 étapes : appelle `todo_write` (≥2 todos) **avant** le premier `write`/`edit`. Tiens le plan à jour (in_progress → completed). Ne conclus pas s'il reste des todos pending/in_progress sans justification. `todo_read` relit le plan. Tâche triviale (≤2 fichiers) : plan facultatif.
)";
constexpr std::string_view REGLE_ORCHESTRE = R"(Orchestration — sous-agents :
Pour une tâche large (projet, multi-modules, exploration large) : `todo_write` puis `task` — types `explore` (lecture), `implement` (écrire), `verify` (run/tests). Plusieurs `task` indépendants dans le même tour = parallèle. ≤2 fichiers : outils directs OK sans `task`. Ne délègue pas une question triviale. Le brief `task` doit être autonome (le sous-agent n'a pas ton historique).
)";
constexpr std::string_view REGLE_SEARCH =
    R"(Recherche — sur un dépôt non vide, préfère `search` (index FTS) avant un `tree` profond à la racine. Puis `read` ciblé.
)";
constexpr std::string_view REGLE_DEPENDANCES = R"(Dépendances manquantes — règle stricte :
Si un run échoue faute d'outil ou de bibliothèque (ModuleNotFoundError, No module named, Cannot find module, command not found, exit_code 127, paquet npm/pip absent), installe immédiatement via run, puis réessaie. N'abandonne pas et ne demande pas à l'utilisateur de coller le contenu à la place.
- Python : `python -m pip install <paquet>` (ou le venv du projet si présent).
- Node : `npm install <paquet>` (ou `npm install` si package.json liste la dépendance).
- Binaire système (pdftotext, ffmpeg, …) : `brew install …` / `apt-get install …` selon l'OS, sinon une lib du même langage dans le workspace (ex. PDF → `pip install pypdf` puis un script Python).
Préfère installer dans le workspace (pip/npm) ; les installs système peuvent échouer sous sandbox.
)";
constexpr std::string_view REGLE_FICHIERS = R"(Fichiers — propreté du workspace :
Préfère `python -c` / `node -e` / une commande inline plutôt qu'un script fichier.
Si tu dois créer un fichier seulement pour exécuter une action (script helper, extraction temporaire, test jetable), écris-le exclusivement sous `.velquin/scratch/` (invisible pour l'utilisateur ; nettoyé automatiquement en fin de tour).
Ne laisse dans le workspace que les livrables explicitement demandés ou clairement utiles de façon permanente. Avant de conclure, supprime tout fichier en trop que tu as créé hors scratch (helpers, copies temporaires, sorties intermédiaires).
)";
constexpr std::string_view REGLE_MCP =
    R"(Intégrations MCP — les outils nommés `mcp_<serveur>_<outil>` appellent des serveurs MCP connectés (stdio / HTTP). Pour lister ceux disponibles, regarde la liste d'outils de l'API (noms `mcp_…`) : ne cherche pas `mcp_` dans le workspace avec search/grep, et n'invente aucun outil absent de cette liste. Lis la docstring / les args avant d'appeler.
)";
constexpr std::string_view FIN_CODE =
    R"(Pour une tâche de code : planifie si besoin, cherche et lis peu, modifie (ou délègue via task), lance run, lis l'erreur, corrige, vérifie, puis réponds en français. Ne conclus pas juste après une écriture s'il existe une vérification raisonnable.
)";
constexpr std::string_view FIN_ANALYSE =
    R"(Pour une tâche d'analyse : cherche et lis, puis réponds en français. N'essaie pas d'appeler edit, write, mkdir ou run.
)";

// Replaces the first marker only, in a copy of the constant. The path goes in after the search, so
// a path that happens to contain the marker text is kept as it is. For /home/a/projet the second
// line becomes "Espace de travail : /home/a/projet".
std::string introduction(const std::filesystem::path& workspace) {
  std::string texte(INTRODUCTION);
  constexpr std::string_view marque = "@WORKSPACE@";
  return texte.replace(texte.find(marque), marque.size(), workspace.string());
}

// The request has three states, and the empty one must be tested first because dereferencing an
// empty optional is undefined. After that, true gives RUN_FORCE and false gives RUN_REFUS.
std::string_view note_run(std::optional<bool> sandbox) {
  if (!sandbox) return RUN_AUTO;
  return *sandbox ? RUN_FORCE : RUN_REFUS;
}

}  // namespace

std::string build_system_prompt(const std::filesystem::path& workspace, bool read_only,
                                std::optional<bool> sandbox) {
  std::string texte = introduction(workspace);
  // `sandbox` plays no part in this branch, since the read-only form does not describe `run`.
  if (read_only) {
    // The short literals are wrapped in string_view because a braced list in a range-for needs one
    // common element type. As the blocks already end with a newline, each lone "\n" makes an empty
    // line; REGLE_SEARCH follows REGLE_PLAN with none.
    for (const auto morceau : {LECTURE_SEULE, std::string_view("Outils :\n"), OUTILS_LECTURE,
                               OUTILS_COORDINATION_LECTURE, std::string_view("\n"), REGLE_PLAN, REGLE_SEARCH,
                               std::string_view("\n"), REGLE_MCP, std::string_view("\n"), FIN_ANALYSE}) {
      texte += morceau;
    }
    return texte;
  }
  texte.append("Outils :\n").append(OUTILS_LECTURE).append(OUTILS_MUTATION).append(note_run(sandbox));
  // The newline goes before each rule, giving one empty line between paragraphs, the first rule
  // being set apart from the tool list in the same way.
  for (const auto regle :
       {REGLE_PLAN, REGLE_ORCHESTRE, REGLE_SEARCH, REGLE_DEPENDANCES, REGLE_FICHIERS, REGLE_MCP}) {
    texte.append("\n").append(regle);
  }
  return texte.append("\n").append(FIN_CODE);
}

}  // namespace velquin::agent::outils
