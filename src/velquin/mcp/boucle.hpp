#pragma once
// The one thread, "velquin-mcp", that does all the MCP protocol work: other threads hand it pieces
// of work and block until each is done or its time limit passes. Between pieces it keeps watching
// the connections, so that a server's log output never fills its pipe and its pings get answered.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "velquin/mcp/protocole/jsonrpc.hpp"
#include "velquin/mcp/protocole/transport.hpp"

namespace velquin::mcp {

class BoucleMcp {
 public:
  // Starts the thread and waits at most `delai_demarrage` for it to be ready (and goes on anyway).
  explicit BoucleMcp(std::chrono::milliseconds delai_demarrage);
  // Stops the thread (see arreter) if that was not done.
  ~BoucleMcp();
  BoucleMcp(const BoucleMcp&) = delete;
  BoucleMcp& operator=(const BoucleMcp&) = delete;

  // Runs `travail` on the loop's thread and returns its result, or throws what it threw. Past
  // `delai` the caller gets ErreurMcp and the work goes on to its own end (its own time limits stop
  // it there). Work still queued when the loop stops is dropped: its caller gets ErreurMcp at once.
  template <typename T>
  T executer(std::function<T()> travail, std::chrono::milliseconds delai) {
    auto tache = std::make_shared<std::packaged_task<T()>>(std::move(travail));
    auto resultat = tache->get_future();
    soumettre([tache] { (*tache)(); });
    if (resultat.wait_for(delai) != std::future_status::ready) throw protocole::ErreurMcp(texte_delai(delai));
    try {
      return resultat.get();
    } catch (const std::future_error&) {
      throw protocole::ErreurMcp("client MCP arrêté");
    }
  }

  // The reactor that the loop waits on between pieces of work. Only from the loop's thread.
  protocole::Reacteur& reacteur();

  // Asks the loop to stop, waits at most `delai` for the thread to end, and leaves it behind
  // otherwise (it holds everything it uses).
  void arreter(std::chrono::milliseconds delai);

 private:
  struct Etat;
  void soumettre(std::function<void()> travail);
  static std::string texte_delai(std::chrono::milliseconds delai);

  std::shared_ptr<Etat> etat_;
};

}  // namespace velquin::mcp
