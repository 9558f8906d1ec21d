#pragma once
// The names of velquin's own tools, as the model calls them. The read-only mode, the confirmation,
// the agent and the display all decide by these names, so each is written once, here.

#include <string_view>

namespace velquin::reglages {

inline constexpr std::string_view OUTIL_LS = "ls";
inline constexpr std::string_view OUTIL_TREE = "tree";
inline constexpr std::string_view OUTIL_FIND = "find";
inline constexpr std::string_view OUTIL_GREP = "grep";
inline constexpr std::string_view OUTIL_SEARCH = "search";
inline constexpr std::string_view OUTIL_READ = "read";
inline constexpr std::string_view OUTIL_EDIT = "edit";
inline constexpr std::string_view OUTIL_WRITE = "write";
inline constexpr std::string_view OUTIL_MKDIR = "mkdir";
inline constexpr std::string_view OUTIL_RUN = "run";
inline constexpr std::string_view OUTIL_TASK = "task";
inline constexpr std::string_view OUTIL_TODO_WRITE = "todo_write";
inline constexpr std::string_view OUTIL_TODO_READ = "todo_read";

}  // namespace velquin::reglages
