#pragma once
// Plan: the ordered todo list the model keeps with todo_write and reads back with todo_read. Each agent
// owns one (sub-agents their own); it outlives requests and is emptied only by clear().
//
// Threads: every member may be called from any thread; the list is guarded, so a command reading
// items() while the worker's todo_write runs sees either the old or the new plan, never a mix.

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velquin/modele/registre.hpp"
#include "velquin/support/json.hpp"

namespace velquin::agent {

inline constexpr std::array<std::string_view, 4> STATUTS = {"pending", "in_progress", "completed",
                                                            "cancelled"};

struct Todo {
  std::string id;       // never empty
  std::string content;  // never empty, at most 400 characters
  std::string status;   // one of STATUTS
  bool operator==(const Todo&) const = default;
};

class Plan {
 public:
  void clear();
  bool vide() const;
  std::vector<Todo> items() const;

  // "Plan:" then one "- [status] id: content" line per item, cut to max_car characters; empty when
  // there is no item. This is the plan's line in the agent's state block.
  std::string render(std::size_t max_car = 1200) const;
  // {"todos": [{"id", "content", "status"}, ...]} as one line of JSON.
  std::string lire() const;
  // merge: items replace the one of the same id in place, new ids are appended; otherwise the plan
  // becomes exactly the list. Returns lire(), or {"error": message} with the plan left unchanged.
  std::string ecrire(const Json& todos, bool merge = true);

 private:
  mutable std::mutex mutex_;
  std::vector<Todo> items_;
};

// todo_write then todo_read, both bound to `plan`, which must outlive the tools.
std::vector<modele::Outil> outils_plan(Plan& plan);

namespace detail {

// The todos the model sent: a list of {id, content, status} objects, the JSON text of one, or an object
// whose `todos` key holds one. Null stands for absent. Either the items, or the French message of the
// first problem (a refusal is an ordinary result, not an error).
std::variant<std::vector<Todo>, std::string> parser_todos(const Json& todos);

}  // namespace detail

}  // namespace velquin::agent
