/*
 * Checks how tool calls are read from a model reply, without a server or an agent. Native calls
 * are taken from the "tool_calls" field; when a model writes its call as text, the call is
 * recovered from JSON blocks, within limits that keep ordinary prose from being executed. The
 * other tests cover the form in which a message is stored in the history and the signature that
 * tells whether two batches are the same. Results are compared as written JSON, so a change in key
 * order or spacing also shows.
 */
#include "velquin/agent/appels.hpp"

#include <gtest/gtest.h>

namespace velquin::agent {
namespace {

const std::vector<std::string> CONNUS = {"read", "grep", "run"};

// The result is dereferenced unchecked, so the literals passed here must be valid JSON. Broken
// JSON is tested inside a string value instead.
Json lire(const char* texte) { return *support::lire_json(texte); }

TEST(AppelsNatifs, ArgumentsObjetOuTexteEtAppelsInvalides) {
  struct Cas {
    const char* tool_calls;
    const char* attendu;  // compact JSON of [[name, args], ...]
  };
  // Arguments may be an object or JSON text holding one; absent arguments and the text "null"
  // count as {}. An array, unparsable text or a number drops the whole call rather than running
  // the tool with nothing. Calls without a usable name or function object are dropped too.
  const Cas cas[] = {
      {R"([{"function": {"name": "read", "arguments": {"path": "a"}}}])", R"([["read", {"path": "a"}]])"},
      {R"([{"function": {"name": "read", "arguments": "{\"path\": \"a\"}"}}])",
       R"([["read", {"path": "a"}]])"},
      {R"([{"function": {"name": "read", "arguments": "null"}}])", R"([["read", {}]])"},
      {R"([{"function": {"name": "read"}}])", R"([["read", {}]])"},
      {R"([{"function": {"name": "read", "arguments": "[1, 2]"}}])", "[]"},
      {R"([{"function": {"name": "read", "arguments": "{pas du json"}}])", "[]"},
      {R"([{"function": {"name": "read", "arguments": 3}}])", "[]"},
      {R"([{"function": {"name": "", "arguments": {}}}, {"function": "x"}, {"id": 1}])", "[]"},
      {R"([{"function": {"name": "read", "arguments": {}}}, {"function": {"name": "run", "arguments": {"command": "ls"}}}])",
       R"([["read", {}], ["run", {"command": "ls"}]])"},
      {"null", "[]"},
  };
  for (const auto& c : cas) {
    Json obtenu = Json::array();
    for (const auto& appel : appels_natifs(lire(c.tool_calls)))
      obtenu.push_back({appel.nom, appel.arguments});
    EXPECT_EQ(support::ecrire_json(obtenu), c.attendu) << c.tool_calls;
  }
}

TEST(AppelsDansLeTexte, BlocsEtProse) {
  // Ninety characters, just past the 80 tolerated around a call: with that much prose the JSON is
  // taken for an example in an answer, not for a request.
  const std::string prose(90, 'x');
  struct Cas {
    std::string texte;
    const char* attendu;
  };
  // Accepted spellings are "name" or "tool" for the tool, "arguments", "args" or "parameters" for
  // its arguments, and a "function" wrapper. A name outside CONNUS gives nothing, and a fence that
  // is never closed still yields its call.
  const Cas cas[] = {
      {"```json\n{\"name\": \"read\", \"arguments\": {\"path\": \"a.txt\"}}\n```",
       R"([["read", {"path": "a.txt"}]])"},
      {"```json\n{\"name\": \"read\", \"arguments\": {\"path\": \"a.txt\"}}\n```\n" + prose, "[]"},
      {"```json\n{\"name\": \"read\", \"arguments\": {}}\n```\nPuis :\n```JSON\n{\"name\": \"grep\", "
       "\"arguments\": "
       "{\"pattern\": \"x\"}}\n```",
       R"([["read", {}], ["grep", {"pattern": "x"}]])"},
      {R"({"tool": "run", "parameters": {"command": "ls"}})", R"([["run", {"command": "ls"}]])"},
      {R"({"name": "inconnu", "arguments": {}})", "[]"},
      {R"([{"name": "read", "args": {"path": "b"}}, {"function": {"name": "grep", "parameters": {"q": 1}}}])",
       R"([["read", {"path": "b"}], ["grep", {"q": 1}]])"},
      {R"({"name": "read", "arguments": "[1]"})", "[]"},
      // A label other than json stays in the block: the braced part is parsed and the word is left over.
      {"```python\n{\"name\": \"read\", \"arguments\": {}}\n```", R"([["read", {}]])"},
      {"```\n{\"name\": \"read\", \"arguments\": {}}", R"([["read", {}]])"},
      {"Voici la réponse, sans outil.", "[]"},
      {"", "[]"},
  };
  for (const auto& c : cas) {
    Json obtenu = Json::array();
    for (const auto& appel : appels_dans_le_texte(c.texte, CONNUS))
      obtenu.push_back({appel.nom, appel.arguments});
    EXPECT_EQ(support::ecrire_json(obtenu), c.attendu) << c.texte;
  }
}

TEST(AppelsDansLeTexte, LimitesDeLongueurEtOutilsConnus) {
  const std::string appel = R"({"name": "read", "arguments": {"path": "a"}})";
  EXPECT_TRUE(appels_dans_le_texte(appel, {}).empty());
  std::string long_texte = "```json\n" + appel + "\n```";
  // Pads to 24001 characters. The "x" added next makes 24002 and keeps the padding from being
  // trimmed away, which would bring the text back under the limit.
  long_texte += std::string(24001 - long_texte.size(), ' ');
  long_texte += "x";  // trimmed length over 24000 characters
  EXPECT_TRUE(appels_dans_le_texte(long_texte, CONNUS).empty());
  // The same call between exactly 80 characters of prose is still taken.
  EXPECT_EQ(appels_dans_le_texte(appel + std::string(80, 'y'), CONNUS).size(), 1u);
  EXPECT_TRUE(appels_dans_le_texte(appel + std::string(81, 'y'), CONNUS).empty());
}

TEST(MessageVersDict, NormaliseEtOublieLeReste) {
  // The thinking is dropped. An assistant message keeps its empty content, whereas the tool
  // message below loses it and keeps its tool name.
  EXPECT_EQ(support::ecrire_json(
                message_vers_dict(lire(R"({"role": "assistant", "content": "", "thinking": "…"})"))),
            R"({"role": "assistant", "content": ""})");
  EXPECT_EQ(support::ecrire_json(
                message_vers_dict(lire(R"({"role": "tool", "content": "", "tool_name": "read"})"))),
            R"({"role": "tool", "tool_name": "read"})");
  // A missing role becomes assistant. The content parts "a", "b" and "c" are joined and the number
  // 4 is skipped; the call loses its id and index, and its arguments become an object.
  EXPECT_EQ(
      support::ecrire_json(message_vers_dict(lire(
          R"({"content": [{"text": "a"}, "b", {"content": "c"}, 4], "tool_calls": [{"id": "call_1", "function": {"index": 0, "name": "read", "arguments": "{\"path\": \"é\"}"}}]})"))),
      R"({"role": "assistant", "content": "abc", "tool_calls": [{"function": {"name": "read", "arguments": {"path": "é"}}}]})");
}

TEST(SignatureAppels, OrdreDesClesIndifferentOrdreDesAppelsNon) {
  const Appel a{"read", lire(R"({"path": "a", "start": 1, "opts": {"z": 1, "b": "é"}})")};
  const Appel a_melange{"read", lire(R"({"opts": {"b": "é", "z": 1}, "start": 1, "path": "a"})")};
  const Appel b{"grep", lire(R"({"pattern": "x"})")};
  EXPECT_EQ(signature_appels({a, b}), signature_appels({a_melange, b}));
  EXPECT_NE(signature_appels({a, b}), signature_appels({b, a}));
  // Keys are sorted at every depth, "b" before "z" inside "opts" too, so the order in which a
  // model writes them has no effect.
  EXPECT_EQ(signature_appels({a}).front().second, R"({"opts": {"b": "é", "z": 1}, "path": "a", "start": 1})");
}

}  // namespace
}  // namespace velquin::agent
