/*
 * Sends chat and list requests to an Ollama server and turns failed calls into ErreurModele.
 * chat() and list() both pass through envoyer(), which sets the headers, the time limit and the
 * size limit, then through lire_reponse(), which accepts only a JSON object under a status below
 * 400. Transport failures are translated in envoyer() and refusals in lire_reponse(), so an error
 * carries a transport kind or a status, not both. The address is put in its full form once, in the
 * constructor, and each request path is appended to it.
 */
#include "velquin/modele/fournisseur.hpp"

#include <cstdlib>

#include "velquin/modele/erreurs_modele.hpp"
#include "velquin/reglages/constantes.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::modele {

namespace {

using namespace std::chrono_literals;

// The server's default context is far too small for an agent conversation.
constexpr int NUM_CTX = 32768;
// A local model may take minutes to read a long history before it answers anything.
constexpr auto DELAI_CHAT = 900s;
constexpr auto DELAI_LISTE = 8s;
// 16u << 20 is 16,777,216 bytes, the 16 Mio that the trop_gros message quotes: change the two
// together.
constexpr std::size_t TAILLE_MAX_REPONSE = 16u << 20;

// The message of a transport failure keeps the English markers ("connection refused", "timed out")
// that the error classifiers and hints look for; the kind travels with it, so that the hint does not
// depend on what the host's name holds.
ErreurModele erreur_transport(const support::ErreurHttp& erreur, const std::string& hote) {
  using support::EchecHttp;
  const EchecHttp genre = erreur.genre();
  switch (genre) {
    case EchecHttp::connexion_refusee:
      return ErreurModele("Ollama ne répond pas sur " + hote + " (connection refused)", genre);
    case EchecHttp::hote_inconnu:
      return ErreurModele("adresse Ollama introuvable : " + hote + " (could not resolve host)", genre);
    case EchecHttp::delai_depasse:
      return ErreurModele("Ollama n'a pas répondu à temps sur " + hote + " (timed out)", genre);
    case EchecHttp::coupure:
      return ErreurModele("la connexion à Ollama a été coupée avant la fin de la réponse (connection closed)",
                          genre);
    // For this kind and trop_gros, injoignable() answers false, so the user is not told to start a
    // server that is already running.
    case EchecHttp::annule:
      return ErreurModele("appel au modèle annulé", genre);
    case EchecHttp::trop_gros:
      return ErreurModele("réponse d'Ollama démesurée (plus de 16 Mio), abandonnée", genre);
    case EchecHttp::autre:
      break;
  }
  // The raw text also travels as the detail: for `autre`, injoignable() searches the detail and
  // not the message, since the message holds the host's name.
  return ErreurModele("échec de l'appel à Ollama sur " + hote + " : " + erreur.what(), genre, erreur.what());
}

// Ollama answers errors with {"error": text} and a real status; other paths answer plain text.
ErreurModele erreur_statut(const support::ReponseHttp& reponse) {
  std::string texte;
  if (auto objet = support::lire_objet(reponse.corps); objet && objet->contains("error")) {
    texte = support::texte_de((*objet)["error"]);
  } else {
    // No error object, so the body itself becomes the message; trimming comes before the cut so
    // that leading blanks do not use up the 500.
    texte = support::premiers(support::rogner(support::reparer_utf8(reponse.corps)), 500);
  }
  // An empty body under status 502 gives "erreur HTTP 502 (status code: 502)".
  if (texte.empty()) texte = "erreur HTTP " + std::to_string(reponse.statut);
  return ErreurModele(texte + " (status code: " + std::to_string(reponse.statut) + ")", "",
                      static_cast<int>(reponse.statut));
}

// The status is tested before the body is parsed, so a server's error object is never taken for a
// reply.
Json lire_reponse(const support::ReponseHttp& reponse) {
  if (reponse.statut >= 400) throw erreur_statut(reponse);
  auto lu = support::analyser_json(reponse.corps);
  // Tested before `valeur`, so that a reply nested too deeply gets its own message instead of
  // being called incomplete.
  if (lu.trop_imbrique)
    throw ErreurModele("réponse d'Ollama illisible : " + std::string(support::JSON_TROP_IMBRIQUE));
  if (!lu.valeur || !lu.valeur->is_object())
    throw ErreurModele("réponse d'Ollama illisible : ce n'est pas un objet JSON complet");
  return std::move(*lu.valeur);
}

}  // namespace

std::string normaliser_hote(std::string_view brut) {
  std::string hote = support::rogner(brut);
  std::string schema = "http";
  std::string port(reglages::PORT_OLLAMA_DEFAUT);
  if (auto separateur = hote.find("://"); separateur != std::string::npos) {
    schema = support::minuscules(hote.substr(0, separateur));
    port = schema == "https" ? "443" : "80";
    hote = hote.substr(separateur + 3);
  }
  std::string chemin;
  if (auto barre = hote.find('/'); barre != std::string::npos) {
    // The path is cut off before the port is looked for, so a colon inside the path is not read as
    // a port separator.
    chemin = support::sans_barres_finales(hote.substr(barre));
    hote = hote.substr(0, barre);
  }
  std::string machine = hote;
  const auto crochet = hote.find(']');
  // The search starts at "]" for a bracketed IPv6 address: "[::1]:8080" gives machine "[::1]" and
  // port "8080" instead of splitting at the first colon.
  const auto deux_points = hote.find(':', crochet == std::string::npos ? 0 : crochet);
  if (deux_points != std::string::npos) {
    machine = hote.substr(0, deux_points);
    // A trailing colon with nothing after it ("box:") leaves the default port in place.
    if (deux_points + 1 < hote.size()) port = hote.substr(deux_points + 1);
  }
  if (machine.empty()) machine = reglages::MACHINE_OLLAMA_DEFAUT;
  return schema + "://" + machine + ":" + port + chemin;
}

OllamaLocalProvider::OllamaLocalProvider(const std::string& hote) : hote_(normaliser_hote(hote)) {
  // A variable that is set but empty counts as unset, so no Authorization header with an empty key
  // is sent.
  if (const char* cle = std::getenv("OLLAMA_API_KEY"); cle && *cle) cle_api_ = cle;
}

support::ReponseHttp OllamaLocalProvider::envoyer(const std::string& methode, const std::string& chemin,
                                                  const std::string& corps,
                                                  std::chrono::milliseconds delai) const {
  support::OptionsRequete options;
  options.entetes = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  if (cle_api_) options.entetes.emplace_back("Authorization", "Bearer " + *cle_api_);
  options.delai_total = delai;
  options.taille_max = TAILLE_MAX_REPONSE;
  try {
    return http_.envoyer(methode, hote_ + chemin, corps, options);
  } catch (const support::ErreurHttp& erreur) {
    throw erreur_transport(erreur, hote_);
  }
}

Json OllamaLocalProvider::chat(const std::string& model, const Json& messages,
                               const std::vector<Outil>& tools) {
  // Streaming is turned off because lire_reponse() parses the body as one JSON object.
  Json corps = {
      {"model", model}, {"messages", messages}, {"stream", false}, {"options", {{"num_ctx", NUM_CTX}}}};
  if (!tools.empty()) {
    Json schemas = Json::array();
    for (const auto& outil : tools) schemas.push_back(schema_outil(outil));
    corps["tools"] = std::move(schemas);
  }
  // With `replace`, invalid UTF-8 in the history becomes a replacement character; the default
  // handler of dump() would throw and the call would never leave.
  const auto reponse =
      envoyer("POST", "/api/chat", corps.dump(-1, ' ', false, Json::error_handler_t::replace), DELAI_CHAT);
  Json objet = lire_reponse(reponse);
  // Callers read `message` as an object, so a reply without one is refused here, with its
  // beginning quoted in the error.
  if (!objet.contains("message") || !objet["message"].is_object()) {
    throw ErreurModele("réponse d'Ollama sans message : " +
                       support::premiers(support::ecrire_json(objet), 200));
  }
  return objet;
}

Json OllamaLocalProvider::list() { return lire_reponse(envoyer("GET", "/api/tags", "", DELAI_LISTE)); }

void OllamaLocalProvider::close() { http_.fermer(); }

std::shared_ptr<Fournisseur> client_local(const std::string& hote) {
  return std::make_shared<OllamaLocalProvider>(hote);
}

}  // namespace velquin::modele
