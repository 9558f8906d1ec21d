#pragma once
// The banner and the welcome: the block-letter logo, the framed label line with its colour gradient,
// the welcome lines that open a conversation, the one-line banner of a single request and the styled
// prompt of the line loop. The line builders are stateless (any thread); the printing functions write
// to standard output without the trace lock and are meant for the main thread between requests.

#include <string>
#include <string_view>
#include <vector>

namespace velquin::cli::console {

// VELQUIN in six rows of full blocks with a double-line shadow; begins and ends with a line feed.
extern const std::string_view BANNER;
inline constexpr std::string_view GREETING = "Velquin en ligne — prêt à explorer ton workspace.";

// How the session is guarded, as shown beside the model name.
struct Modes {
  bool read_only = false;
  bool confirm_run = false;  // the run policy may still ask
  std::string run_mode;
  bool sandbox = false;  // a sandbox is in force
  std::string sandbox_backend;
};

// "lecture seule" alone in read-only mode; else "run:MODE" (or "run:ask" when the policy may still
// ask) and the sandbox's label.
std::vector<std::string> liste_modes(const Modes& modes);

// The framed label ("agent local" / "agent cloud") with its gradient at `phase` when colours are on;
// the right border stays in place whatever width the terminal gives to "■".
std::string ligne_etiquette(bool cloud, double phase);

// The fixed banner for a terminal of `rows` lines: the frame alone below 20 rows, logo and frame up
// to 27, a leading empty line as well from 28.
std::vector<std::string> lignes_bandeau(bool cloud, double phase, int rows);

std::vector<std::string> lignes_accueil(const std::string& model, const std::string& workspace,
                                        const Modes& modes = {});

// The frame block printed under the logo when colours are off (top and bottom never painted).
std::string mini_logo(bool cloud = false);

void show_banner(const std::string& model, const std::string& workspace, bool cloud = false,
                 const Modes& modes = {});
// Clears the conversation and shows the welcome again.
void clear_and_redraw(const std::string& model, const std::string& workspace, bool plain = false,
                      bool cloud = false, const Modes& modes = {});
void show_banner_compact(const Modes& modes = {});

// The prompt of a plain line read: "Velquin › WORKSPACE $ ", or "Velquin › " without workspace.
std::string prompt(const std::string& workspace = "");

}  // namespace velquin::cli::console
