#pragma once
// A growable byte buffer for outputs that may reach tens of megabytes. It lives in a mapping of its
// own, grown by remapping (the kernel moves pages instead of copying bytes) and backed by huge
// pages where the system allows: a command printing 50 MB costs one pass over its bytes, not the
// copies and thousands of page faults of a doubling string. Move-only; not shared between threads.

#include <cstddef>
#include <string>
#include <string_view>

namespace velquin::support {

class Octets {
 public:
  Octets() = default;
  explicit Octets(std::string_view texte) { ajouter(texte); }
  Octets(Octets&& autre) noexcept;
  Octets& operator=(Octets&& autre) noexcept;
  Octets(const Octets&) = delete;
  Octets& operator=(const Octets&) = delete;
  ~Octets();

  std::string_view vue() const { return {debut_, taille_}; }
  std::string texte() const { return std::string(vue()); }
  char* data() { return debut_; }
  std::size_t size() const { return taille_; }
  bool empty() const { return taille_ == 0; }

  void ajouter(std::string_view morceau);
  // Room for at least `n` more bytes after the end; returns where they go. Throws std::bad_alloc.
  char* place(std::size_t n);
  // Counts `n` bytes written at place() as part of the buffer.
  void avancer(std::size_t n) { taille_ += n; }
  // Keeps the first `n` bytes.
  void tronquer(std::size_t n) { taille_ = n < taille_ ? n : taille_; }
  // Drops the first `n` bytes.
  void retirer_debut(std::size_t n);

 private:
  void liberer();

  char* debut_ = nullptr;
  std::size_t taille_ = 0;
  std::size_t capacite_ = 0;
};

}  // namespace velquin::support
