/*
 * Holds a growing run of bytes in an anonymous memory mapping owned by one object at a time.
 * Appending asks place() for room, writes there, then raises the size; place() alone enlarges the
 * mapping. debut_ is null exactly when capacite_ is 0, and taille_ must not exceed capacite_.
 */
#include "velquin/support/octets.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace velquin::support {

namespace {

constexpr std::size_t PREMIERE_CAPACITE = 1 << 16;
constexpr std::size_t PAGE = 4096;

std::size_t arrondir(std::size_t n) { return (n + PAGE - 1) / PAGE * PAGE; }

char* projeter(std::size_t capacite) {
  void* zone = ::mmap(nullptr, capacite, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (zone == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  ::madvise(zone, capacite, MADV_HUGEPAGE);
#endif
  return static_cast<char*>(zone);
}

}  // namespace

Octets::Octets(Octets&& autre) noexcept
    : debut_(std::exchange(autre.debut_, nullptr)),
      taille_(std::exchange(autre.taille_, 0)),
      capacite_(std::exchange(autre.capacite_, 0)) {}

Octets& Octets::operator=(Octets&& autre) noexcept {
  // Without this test a self-move would unmap the bytes it is about to take.
  if (this != &autre) {
    liberer();
    debut_ = std::exchange(autre.debut_, nullptr);
    taille_ = std::exchange(autre.taille_, 0);
    capacite_ = std::exchange(autre.capacite_, 0);
  }
  return *this;
}

Octets::~Octets() { liberer(); }

void Octets::liberer() {
  if (debut_) ::munmap(debut_, capacite_);
  debut_ = nullptr;
  taille_ = capacite_ = 0;
}

// Growth may move the bytes, so pointers and views taken earlier are invalid after it.
char* Octets::place(std::size_t n) {
  if (capacite_ - taille_ >= n) return debut_ + taille_;
  // At least doubling keeps regrowth rare: with 60000 bytes in 65536, asking for 10000 more gives
  // 131072, the largest of 70000, 131072 and 65536.
  const std::size_t voulue = arrondir(std::max({taille_ + n, 2 * capacite_, PREMIERE_CAPACITE}));
  if (!debut_) {
    debut_ = projeter(voulue);
  } else {
#ifdef MREMAP_MAYMOVE
    void* zone = ::mremap(debut_, capacite_, voulue, MREMAP_MAYMOVE);
    // The old mapping and the members are still intact here, so the buffer stays usable after the
    // throw.
    if (zone == MAP_FAILED) throw std::bad_alloc();
    debut_ = static_cast<char*>(zone);
#ifdef MADV_HUGEPAGE
    ::madvise(debut_, voulue, MADV_HUGEPAGE);
#endif
#else
    char* nouvelle = projeter(voulue);
    std::memcpy(nouvelle, debut_, taille_);
    ::munmap(debut_, capacite_);
    debut_ = nouvelle;
#endif
  }
  capacite_ = voulue;
  return debut_ + taille_;
}

void Octets::ajouter(std::string_view morceau) {
  if (morceau.empty()) return;
  std::memcpy(place(morceau.size()), morceau.data(), morceau.size());
  taille_ += morceau.size();
}

void Octets::retirer_debut(std::size_t n) {
  n = std::min(n, taille_);
  // Source and destination can overlap, hence memmove; the capacity is kept.
  std::memmove(debut_, debut_ + n, taille_ - n);
  taille_ -= n;
}

}  // namespace velquin::support
