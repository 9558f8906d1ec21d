/*
 * Checks three pure text rules: which model names count as cloud catalogue entries, how a host
 * setting becomes a full address, and how constants are read from the environment. The first two
 * feed literals to one function; the last changes process-wide variables, so it clears them once
 * the values are read.
 */
#include "velquin/cloud/catalogue.hpp"

#include <gtest/gtest.h>

#include "velquin/modele/fournisseur.hpp"
#include "velquin/reglages/constantes.hpp"

namespace velquin::cloud {
namespace {

// Surrounding spaces and a ":latest" tag don't prevent a match, but the rest must match whole:
// "glm-5.2x" fails although it begins with a listed name.
TEST(Catalogue, EstCatalogueCloud) {
  EXPECT_TRUE(cloud::est_catalogue_cloud("  GLM-5.2:latest "));
  EXPECT_TRUE(cloud::est_catalogue_cloud("kimi-k3"));
  EXPECT_FALSE(cloud::est_catalogue_cloud("gpt-oss"));
  EXPECT_FALSE(cloud::est_catalogue_cloud("glm-5.2x"));
  EXPECT_FALSE(cloud::est_catalogue_cloud(""));
}

TEST(NormaliserHote, FormesDOllamaHost) {
  const std::pair<const char*, const char*> cas[] = {
      {"", "http://127.0.0.1:11434"},
      {"example.com", "http://example.com:11434"},
      {"example.com:5000", "http://example.com:5000"},
      {":56789", "http://127.0.0.1:56789"},
      {"http://example.com", "http://example.com:80"},
      {"https://example.com/", "https://example.com:443"},
      {"https://example.com:8443/api//", "https://example.com:8443/api"},
      {"[::1]:4000", "http://[::1]:4000"},
      {"http://[fe80::1]", "http://[fe80::1]:80"},
  };
  for (const auto& [entree, attendu] : cas) EXPECT_EQ(modele::normaliser_hote(entree), attendu) << entree;
}

TEST(Constantes, EntierInvalideGardeLeDefautAvecUnAvertissement) {
  ::setenv("MAX_TOOL_ROUNDS", " 12 ", 1);
  ::setenv("CONTEXT_CHAR_BUDGET", "beaucoup", 1);
  ::setenv("OLLAMA_MODEL", "  ", 1);
  ::setenv("VELQUIN_CLOUD_TIMEOUT", "abc", 1);
  std::ostringstream avertissements;
  const reglages::Constantes lues = reglages::lire_constantes(avertissements);
  ::unsetenv("MAX_TOOL_ROUNDS");
  ::unsetenv("CONTEXT_CHAR_BUDGET");
  ::unsetenv("OLLAMA_MODEL");
  ::unsetenv("VELQUIN_CLOUD_TIMEOUT");
  // " 12 " is trimmed before parsing, so it counts as valid and adds no warning.
  EXPECT_EQ(lues.MAX_TOOL_ROUNDS, 12);
  EXPECT_EQ(lues.CONTEXT_CHAR_BUDGET, 500000);
  // A blank value behaves as if unset: the default applies, and the warnings below don't mention
  // it.
  EXPECT_EQ(lues.DEFAULT_MODEL, "ministral-3:3b");
  EXPECT_EQ(lues.CLOUD_TIMEOUT, 180);
  EXPECT_EQ(
      avertissements.str(),
      "velquin : CONTEXT_CHAR_BUDGET n'est pas un nombre entier (« beaucoup ») ; valeur par défaut 500000 "
      "utilisée.\n"
      "velquin : VELQUIN_CLOUD_TIMEOUT n'est pas un nombre entier (« abc ») ; valeur par défaut 180 "
      "utilisée.\n");
}

}  // namespace
}  // namespace velquin::cloud
