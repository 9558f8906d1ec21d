#pragma once
// A small pool of threads that works on the elements one thread hands it, and gives the results back
// to that thread in the order the elements came: a parallel search or index rebuild then returns
// exactly what a single-threaded loop over the same elements would.
//
// Only the thread that made the pool may call `ajouter` and `terminer`; `recevoir` runs on it too.
// `traiter` runs on the pool's threads, any number at once, each call knowing which thread runs it
// (0 to fils - 1) so that a caller can keep one reusable buffer per thread. At most `fenetre`
// elements wait or are worked on ahead of the next result due, which bounds the memory that results
// held for later take. Destroying the pool stops it: elements not yet taken are dropped, those under
// way are finished and dropped.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace velquin::support {

// One thread per core, at most `plafond`, at least one.
inline std::size_t fils_par_coeur(std::size_t plafond = 8) {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, plafond);
}

template <typename Element, typename Resultat>
class TravauxOrdonnes {
 public:
  using Traiter = std::function<Resultat(std::size_t fil, Element& element)>;
  // False stops the pool: nothing more is delivered and `ajouter` returns false from then on.
  using Recevoir = std::function<bool(Resultat& resultat)>;

  TravauxOrdonnes(std::size_t fils, std::size_t fenetre, Traiter traiter, Recevoir recevoir)
      : traiter_(std::move(traiter)),
        recevoir_(std::move(recevoir)),
        fenetre_(std::max<std::size_t>(fenetre, 1)) {
    fils_.reserve(std::max<std::size_t>(fils, 1));
    for (std::size_t fil = 0; fil < std::max<std::size_t>(fils, 1); ++fil) {
      fils_.emplace_back([this, fil] { travailler(fil); });
    }
  }

  TravauxOrdonnes(const TravauxOrdonnes&) = delete;
  TravauxOrdonnes& operator=(const TravauxOrdonnes&) = delete;

  ~TravauxOrdonnes() {
    {
      const std::lock_guard verrou(mutex_);
      arret_ = true;
    }
    travail_.notify_all();
    fils_.clear();  // joins: the threads use the members above
  }

  // Hands one element, delivering the results due meanwhile; waits while the window is full.
  // False once `recevoir` has stopped the pool (the element is then dropped). Rethrows, on this
  // thread and in order, what `traiter` threw for an earlier element.
  bool ajouter(Element element) {
    std::unique_lock verrou(mutex_);
    for (;;) {
      livrer(verrou);
      if (arret_) return false;
      if (cases_.size() < fenetre_) break;
      fait_.wait(verrou);
    }
    cases_.emplace_back().element = std::move(element);
    verrou.unlock();
    travail_.notify_one();
    return true;
  }

  // Waits for every element handed and delivers the rest of the results (or rethrows, as `ajouter`).
  void terminer() {
    std::unique_lock verrou(mutex_);
    for (;;) {
      livrer(verrou);
      if (arret_ || cases_.empty()) return;
      fait_.wait(verrou);
    }
  }

 private:
  struct Case {
    Element element;
    bool fini = false;
    std::optional<Resultat> resultat;
    std::exception_ptr erreur;
  };

  // Delivers the finished results at the head of the window, with the lock released around each
  // call of `recevoir` so that the threads go on meanwhile.
  void livrer(std::unique_lock<std::mutex>& verrou) {
    while (!arret_ && !cases_.empty() && cases_.front().fini) {
      Case tete = std::move(cases_.front());
      cases_.pop_front();
      ++premier_;
      if (tete.erreur) {
        arret_ = true;
        travail_.notify_all();
        std::rethrow_exception(tete.erreur);
      }
      verrou.unlock();
      const bool encore = recevoir_(*tete.resultat);
      verrou.lock();
      if (!encore) {
        arret_ = true;
        travail_.notify_all();
      }
    }
  }

  void travailler(std::size_t fil) {
    std::unique_lock verrou(mutex_);
    for (;;) {
      travail_.wait(verrou, [this] { return arret_ || suivant_ < premier_ + cases_.size(); });
      if (arret_) return;
      const std::size_t numero = suivant_++;
      Case& prise = cases_[numero - premier_];
      Element element = std::move(prise.element);
      verrou.unlock();
      std::optional<Resultat> resultat;
      std::exception_ptr erreur;
      try {
        resultat.emplace(traiter_(fil, element));
      } catch (...) {
        erreur = std::current_exception();
      }
      verrou.lock();
      // Cases before this one may have been delivered meanwhile, never this one: find it again.
      Case& finie = cases_[numero - premier_];
      finie.resultat = std::move(resultat);
      finie.erreur = erreur;
      finie.fini = true;
      if (numero == premier_) fait_.notify_one();
    }
  }

  Traiter traiter_;
  Recevoir recevoir_;
  std::size_t fenetre_;
  std::mutex mutex_;
  std::condition_variable travail_;  // an element to take, or the stop
  std::condition_variable fait_;     // the result due next is ready
  std::deque<Case> cases_;           // the window: cases_[i] is element number premier_ + i
  std::size_t premier_ = 0;
  std::size_t suivant_ = 0;  // the next element to take
  bool arret_ = false;
  std::vector<std::jthread> fils_;  // last: joined before the members they use go
};

}  // namespace velquin::support
