#pragma once
// /help, /status, /clear, /version and /tools.

#include <string>
#include <vector>

#include "velquin/cli/commandes/aiguillage.hpp"

namespace velquin::cli::commandes {

// Everything /status shows, so that the block can be built without a session.
struct Statut {
  std::string workspace;
  std::string model;
  std::string ollama_host;
  std::vector<std::string> outils;
  std::size_t tours_user = 0;
  long tours_max = 0;
  bool cloud = false;
  std::string url_cloud;
  bool read_only = false;
  bool confirm_run = false;
  std::string run_mode;
  bool sandbox = false;
  std::string sandbox_backend;
  std::size_t chars_envoyes = 0;
  long context_char_budget = 0;
  long ask_char_budget = 0;
  std::size_t todos = 0;
};

// One "key        : value" line per field.
std::string formater_statut(const Statut& statut);

void help_cmd(Session& session, const Args& args);
void status(Session& session, const Args& args);
void clear(Session& session, const Args& args);
void version_cmd(Session& session, const Args& args);
void tools(Session& session, const Args& args);

}  // namespace velquin::cli::commandes
