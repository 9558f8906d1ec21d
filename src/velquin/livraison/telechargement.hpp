#pragma once
// Downloads of manifests and archives over HTTPS, with size limits and an address policy that every
// redirect hop must pass too.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velquin::livraison {

inline constexpr std::size_t LIMITE_MANIFESTE = 1'000'000;
inline constexpr std::size_t LIMITE_ARCHIVE = 209'715'200;

// The body at `adresse`, following only redirects the address policy (support::adresse_autorisee)
// accepts. Fails with a LivraisonError:
// refused address or redirect, more than `limite` bytes, network failure, HTTP error, or `delai`
// seconds without progress.
std::string telecharger(const std::string& adresse, std::size_t limite, int delai = 120);

// The JSON object at `adresse`, at most LIMITE_MANIFESTE bytes.
nlohmann::ordered_json telecharger_json(const std::string& adresse);

}  // namespace velquin::livraison
