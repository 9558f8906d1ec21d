#pragma once

namespace velquin::cli {

// The whole program: returns the process exit status (0, 1, 2 or 130).
int main(int argc, char** argv);

}  // namespace velquin::cli
