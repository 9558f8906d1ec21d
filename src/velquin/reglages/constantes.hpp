#pragma once
// Settings the environment may change, read once at start-up after the .env file is loaded.

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace velquin::reglages {

// The built-in values, used when the environment sets nothing.
inline constexpr const char* MODELE_DEFAUT = "ministral-3:3b";
inline constexpr const char* HOTE_DEFAUT = "http://127.0.0.1:11434";
// The machine and port of HOTE_DEFAUT, which complete an Ollama address that leaves them out.
namespace detail {
inline constexpr std::string_view HOTE_VU = HOTE_DEFAUT;
inline constexpr std::size_t DEBUT_MACHINE = HOTE_VU.find("://") + 3;
inline constexpr std::size_t AVANT_PORT = HOTE_VU.rfind(':');
}  // namespace detail
inline constexpr std::string_view MACHINE_OLLAMA_DEFAUT =
    detail::HOTE_VU.substr(detail::DEBUT_MACHINE, detail::AVANT_PORT - detail::DEBUT_MACHINE);
inline constexpr std::string_view PORT_OLLAMA_DEFAUT = detail::HOTE_VU.substr(detail::AVANT_PORT + 1);
inline constexpr long MAX_TOOL_ROUNDS_DEFAUT = 40;
inline constexpr long CONTEXT_CHAR_BUDGET_DEFAUT = 500000;
inline constexpr long ASK_CHAR_BUDGET_DEFAUT = 0;
inline constexpr long CLOUD_TIMEOUT_DEFAUT = 180;

struct Constantes {
  std::string DEFAULT_MODEL;
  std::string DEFAULT_HOST;
  long MAX_TOOL_ROUNDS;
  long MAX_MALFORMED_RETRIES;
  long MAX_CONTEXT_RETRIES;
  long CONTEXT_CHAR_BUDGET;
  long ASK_CHAR_BUDGET;
  long MAX_MESSAGES_ENVOI;
  long CLOUD_TIMEOUT;  // seconds without data; the cloud provider takes the default for 0 or less
};

// Reads the process environment; a variable that is not a whole number keeps the default and gets one
// warning line on `avertissements`.
Constantes lire_constantes(std::ostream& avertissements);

// The values read at the first call (warnings on standard error). Call load_env() before.
const Constantes& constantes();

}  // namespace velquin::reglages
