#pragma once
// The completer of the palette and of the screen's input field, and the mentions of workspace paths
// in a request ("@src/main.c"): the completer proposes them, and their "@" goes before the request
// reaches the agent.

#include <string>
#include <string_view>
#include <vector>

#include "velquin/cli/commandes/session.hpp"
#include "velquin/cli/palette/style.hpp"

namespace velquin::cli::palette {

// Proposals for the text before the insertion point, by context in this order: an "@" mention, a
// "/" command line, a shell line; free text for the agent gets none. Reads the session's workspace
// and model at each call, so a completer made before a /path still completes in the new workspace.
//
// Threads: the thread that reads input (model listings wait on the servers). The session must
// outlive the completer.
class SlashCompleter {
 public:
  explicit SlashCompleter(const commandes::Session& session) : session_(session) {}

  // `explicite`: the user pressed Tab rather than typed.
  std::vector<Completion> get_completions(std::string_view avant_curseur, bool explicite) const;

 private:
  std::vector<Completion> commande(std::string_view texte) const;
  std::vector<Completion> shell(std::string_view texte, bool explicite) const;

  const commandes::Session& session_;
};

// The text without the "@" that opens a mention: one at the very start or right after a blank, and
// followed by something other than a blank. "note@mail" and a lone "@ " keep theirs.
std::string sans_mentions(std::string_view texte);

}  // namespace velquin::cli::palette
