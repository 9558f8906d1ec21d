#pragma once
// The workspace commands: they call the file operations directly, without the model.

#include <string>
#include <string_view>

#include "velquin/cli/commandes/aiguillage.hpp"

namespace velquin::cli::commandes {

void pwd(Session& session, const Args& args);
void path(Session& session, const Args& args);
void ls(Session& session, const Args& args);
void tree(Session& session, const Args& args);
void find(Session& session, const Args& args);
void read(Session& session, const Args& args);
void grep(Session& session, const Args& args);

namespace detail {

// The pattern between single quotes, or double quotes when it holds a single quote and no double
// one; the backslash, that quote and control characters escaped.
std::string citer_motif(std::string_view motif);

}  // namespace detail

}  // namespace velquin::cli::commandes
