#pragma once
// A small pool of threads that works on the elements one thread hands it, and gives the results back
// to that thread in the order the elements came: a parallel search or index rebuild then returns
// exactly what a single-threaded loop over the same elements would.
//
// Only the thread that made the pool may call `ajouter` and `terminer`; `recevoir` runs on it too.
// `traiter` runs on the pool's threads, any number at once, each call knowing which thread runs it
// (0 to fils - 1) so that a caller can keep one reusable buffer per thread. Elements travel in lots:
// one hand-over per element would cost more in wake-ups than a small file costs to search. The first
// lot holds one element and each next one twice as many, up to `taille_lot`, so that the first
// results come as soon as with no lots at all: a search that stops after a few files does not wait
// for a whole lot. At most a few lots per thread wait or are worked on ahead of the next result due,
// which bounds the memory that results held for later take. Destroying the pool stops it: elements not yet
// taken are dropped, those under way are finished and dropped.

#include <algorithm>
#include <atomic>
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

// The lot size that suits work on files: a small file costs about as much to search as a hand-over.
inline constexpr std::size_t TAILLE_LOT_FICHIERS = 32;

// One thread per core, at most `plafond`, at least one.
inline std::size_t fils_par_coeur(std::size_t plafond = 8) {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, plafond);
}

// Lots per thread ahead of the next result due, by default.
inline constexpr std::size_t LOTS_PAR_FIL = 16;

template <typename Element, typename Resultat>
class TravauxOrdonnes {
 public:
  using Traiter = std::function<Resultat(std::size_t fil, Element& element)>;
  // False stops the pool: nothing more is delivered and `ajouter` returns false from then on.
  using Recevoir = std::function<bool(Resultat& resultat)>;

  // `lots_par_fil`: how many lots per thread may wait or be worked on ahead of the next result due.
  TravauxOrdonnes(std::size_t fils, std::size_t taille_lot, Traiter traiter, Recevoir recevoir,
                  std::size_t lots_par_fil = LOTS_PAR_FIL)
      : traiter_(std::move(traiter)),
        recevoir_(std::move(recevoir)),
        taille_lot_(std::max<std::size_t>(taille_lot, 1)),
        fenetre_(std::max<std::size_t>(lots_par_fil, 1) * std::max<std::size_t>(fils, 1)) {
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

  // Hands one element; when that fills a lot, delivers the results due meanwhile and waits while the
  // window is full. False once `recevoir` has stopped the pool (the element is then dropped).
  // Rethrows, on this thread and in order, what `traiter` threw for an earlier element.
  bool ajouter(Element element) {
    if (arret_) return false;
    en_cours_.push_back(std::move(element));
    return en_cours_.size() < taille_prochain_lot_ || envoyer();
  }

  // Waits for every element handed and delivers the rest of the results (or rethrows, as `ajouter`).
  void terminer() {
    if (!en_cours_.empty() && !envoyer()) return;
    std::unique_lock verrou(mutex_);
    for (;;) {
      livrer(verrou);
      if (arret_ || lots_.empty()) return;
      fait_.wait(verrou);
    }
  }

 private:
  struct Lot {
    std::vector<Element> elements;
    std::vector<Resultat> resultats;  // of the first elements, in order
    std::exception_ptr erreur;        // of the element after them, when one failed
    bool fini = false;
  };

  bool envoyer() {
    std::unique_lock verrou(mutex_);
    for (;;) {
      livrer(verrou);
      if (arret_) return false;
      if (lots_.size() < fenetre_) break;
      fait_.wait(verrou);
    }
    lots_.emplace_back().elements = std::exchange(en_cours_, {});
    taille_prochain_lot_ = std::min(2 * taille_prochain_lot_, taille_lot_);
    verrou.unlock();
    travail_.notify_one();
    return true;
  }

  // Delivers the finished lots at the head of the window, with the lock released around the calls of
  // `recevoir` so that the threads go on meanwhile.
  void livrer(std::unique_lock<std::mutex>& verrou) {
    while (!arret_ && !lots_.empty() && lots_.front().fini) {
      Lot tete = std::move(lots_.front());
      lots_.pop_front();
      ++premier_;
      verrou.unlock();
      bool encore = true;
      for (auto it = tete.resultats.begin(); encore && it != tete.resultats.end(); ++it)
        encore = recevoir_(*it);
      verrou.lock();
      if (!encore || tete.erreur) {
        arret_ = true;
        travail_.notify_all();
      }
      if (encore && tete.erreur) std::rethrow_exception(tete.erreur);
    }
  }

  void travailler(std::size_t fil) {
    std::unique_lock verrou(mutex_);
    for (;;) {
      travail_.wait(verrou, [this] { return arret_ || suivant_ < premier_ + lots_.size(); });
      if (arret_) return;
      const std::size_t numero = suivant_++;
      std::vector<Element> elements = std::move(lots_[numero - premier_].elements);
      verrou.unlock();
      std::vector<Resultat> resultats;
      resultats.reserve(elements.size());
      std::exception_ptr erreur;
      // A stop leaves the rest of the lot undone: nobody will take its results.
      for (auto it = elements.begin(); !erreur && !arret_ && it != elements.end(); ++it) {
        try {
          resultats.push_back(traiter_(fil, *it));
        } catch (...) {
          erreur = std::current_exception();
        }
      }
      verrou.lock();
      // Lots before this one may have been delivered meanwhile, never this one: find it again.
      Lot& fini = lots_[numero - premier_];
      fini.resultats = std::move(resultats);
      fini.erreur = erreur;
      fini.fini = true;
      if (numero == premier_) fait_.notify_one();
    }
  }

  Traiter traiter_;
  Recevoir recevoir_;
  std::size_t taille_lot_;
  std::size_t fenetre_;  // in lots
  std::size_t taille_prochain_lot_ = 1;
  std::vector<Element> en_cours_;  // the lot being filled, on the calling thread only
  std::mutex mutex_;
  std::condition_variable travail_;  // a lot to take, or the stop
  std::condition_variable fait_;     // the lot due next is done
  std::deque<Lot> lots_;             // the window: lots_[i] is lot number premier_ + i
  std::size_t premier_ = 0;
  std::size_t suivant_ = 0;  // the next lot to take
  // Set under the lock; read without it only to cut a lot short.
  std::atomic<bool> arret_ = false;
  std::vector<std::jthread> fils_;  // last: joined before the members they use go
};

}  // namespace velquin::support
