#include "velquin/cli/lancement.hpp"

int main(int argc, char** argv) { return velquin::cli::main(argc, argv); }
