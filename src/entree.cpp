#include "velquin/cli/lancement.hpp"

// The self-contained build defines VELQUIN_AUTONOME: that executable is the one file an update may
// replace.
#ifdef VELQUIN_AUTONOME
constexpr auto INSTALLATION = velquin::cli::Installation::autonome;
#else
constexpr auto INSTALLATION = velquin::cli::Installation::construction;
#endif

int main(int argc, char** argv) { return velquin::cli::main(argc, argv, INSTALLATION); }
