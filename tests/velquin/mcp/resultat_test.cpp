/*
 * Checks the exact text that resultat_en_texte produces from a tool result, using a table of JSON
 * inputs and expected strings. Rows are independent of each other, and since strings are compared
 * rather than parsed JSON, key order and spacing count too.
 */
#include "velquin/mcp/resultat.hpp"

#include <gtest/gtest.h>

namespace velquin::mcp {
namespace {

using support::Json;

TEST(ResultatMcp, TexteDuResultat) {
  // An error text that is itself JSON is unwrapped and trimmed: " refusé " inside it becomes
  // {"error": "refusé"}, and an object's message is lifted out. With an empty error object there
  // is nothing to lift, so the whole text serves as the message.
  const std::pair<const char*, const char*> cas[] = {
      {"null", ""},
      {R"("déjà du texte")", "déjà du texte"},
      {R"({"content": [{"type": "text", "text": "un"}, {"type": "text", "text": "deux"}]})", "un\ndeux"},
      {R"({"content": [{"type": "text", "text": ""}, {"type": "image", "data": "AA==", "mimeType": "image/png"}]})",
       R"({"type": "text", "text": ""})"
       "\n"
       R"({"type": "image", "data": "AA==", "mimeType": "image/png"})"},
      {R"({"content": [{"type": "text", "text": "a"}, {"type": "text", "text": "b"}], "structuredContent": {"n": 1}})",
       R"({"structured": {"n": 1}, "content": ["a", "b"]})"},
      {R"({"content": [], "structuredContent": {"é": "à"}})", R"({"structured": {"é": "à"}})"},
      {R"({"content": [], "isError": true, "structuredContent": {"n": 1}})",
       R"({"error": "erreur MCP", "structured": {"n": 1}})"},
      {R"({"content": [{"type": "text", "text": " {\"error\": \" refusé \"} "}], "isError": true})",
       R"({"error": "refusé"})"},
      {R"({"content": [{"type": "text", "text": "{\"error\": {\"message\": \"seul\"}}"}], "isError": true})",
       R"({"error": "seul"})"},
      {R"({"content": [{"type": "text", "text": "{\"error\": {}}"}], "isError": true})",
       R"({"error": "{\"error\": {}}"})"},
      {R"({"content": [], "_meta": {"x": 1}})", R"({"content": [], "_meta": {"x": 1}})"},
  };
  // The raw input is streamed on failure to identify the row.
  for (const auto& [resultat, attendu] : cas)
    EXPECT_EQ(resultat_en_texte(Json::parse(resultat)), attendu) << resultat;
}

}  // namespace
}  // namespace velquin::mcp
