/*
 * Carries out /cloud and its subcommands. cloud_cmd picks the subcommand; login and register
 * collect an e-mail and password and post them, while usage and portal need the token of a stored
 * session and go through demander. Failed requests are printed as errors rather than thrown to the
 * caller. Text received from the service passes through assainir_si_terminal before it is printed,
 * and amounts and percentages are formatted by the small integer helpers, without floating-point
 * rounding.
 */
#include "velquin/cli/commandes/cloud.hpp"

#include <cmath>
#include <optional>

#include "velquin/cli/commandes/affichage.hpp"
#include "velquin/cli/console/demande.hpp"
#include "velquin/cloud/client_cloud.hpp"
#include "velquin/cloud/service_cloud.hpp"
#include "velquin/support/assainir.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::commandes {

namespace {

using cloud::CloudError;
using support::Json;
namespace sc = cloud::service_cloud;

// Each cell stands for 10000 / 20 = 500 basis points, the divisor written in lignes_usage; the two
// must change together.
constexpr int CELLULES = 20;

// A whole number: an integer, a real truncated toward zero, or a text holding a decimal integer.
long long entier(const Json& valeur) {
  if (valeur.is_number_integer()) return valeur.get<long long>();
  // The bound stays below 2^63, about 9.22e18, because casting a larger, infinite or NaN real to
  // long long is undefined. Such values give 0.
  if (valeur.is_number_float() && std::isfinite(valeur.get<double>()) &&
      std::fabs(valeur.get<double>()) < 9e18)
    return static_cast<long long>(valeur.get<double>());
  if (!valeur.is_string()) return 0;
  const std::string brut = support::rogner(valeur.get<std::string>());
  std::size_t lus = 0;
  try {
    const long long lu = std::stoll(brut, &lus);
    // The whole text must be consumed: "12abc" stops after 2 of 5 characters and gives 0, as does
    // "12.5". Empty or overflowing text makes stoll throw and also gives 0.
    return lus == brut.size() ? lu : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

long long champ_entier(const Json& objet, const char* cle) {
  const auto trouve = objet.find(cle);
  return trouve == objet.end() ? 0 : entier(*trouve);
}

// n / d rounded to the nearest, ties to even (n ≥ 0, d > 0).
long long arrondi_pair(long long n, long long d) {
  // Compares twice the remainder with d to stay in integers. With d = 500, 250 is a tie on the
  // even quotient 0 and stays 0, while 750 is a tie on the odd quotient 1 and becomes 2.
  const long long q = n / d;
  const long long r2 = 2 * (n % d);
  return r2 > d || (r2 == d && q % 2 != 0) ? q + 1 : q;
}

// n / d rounded to the nearest, halves away from zero (n ≥ 0, d > 0).
unsigned long long arrondi_loin(unsigned long long n, unsigned long long d) {
  return n / d + (2 * (n % d) >= d ? 1 : 0);
}

std::string milliers(unsigned long long valeur) {
  std::string chiffres = std::to_string(valeur);
  // Goes from right to left so that an insertion does not shift the positions still to come:
  // 1234567 is split before 567, then before 234. The index is signed so that it can drop to zero
  // or below and end the loop.
  for (auto i = static_cast<long long>(chiffres.size()) - 3; i > 0; i -= 3)
    chiffres.insert(static_cast<std::size_t>(i), " ");
  return chiffres;
}

std::string libelle_statut(const std::string& statut) {
  static const std::pair<const char*, const char*> LIBELLES[] = {
      {"active", "actif"},     {"trialing", "essai"},       {"past_due", "paiement en retard"},
      {"canceled", "résilié"}, {"incomplete", "incomplet"}, {"inactive", "inactif"}};
  for (const auto& [code, libelle] : LIBELLES) {
    if (statut == code) return libelle;
  }
  // An unknown code is shown as received, which is why the finished line still has to be sanitised
  // by whoever prints it.
  return statut;
}

// Prefers the message inside `detail`, then one at the top level, then a generic text with the
// status. demander and login also come here for an answer below 400 that lacks what they need, so
// the generic text can show a status such as 200.
std::string texte_refus(long status, const std::optional<Json>& corps) {
  if (corps && corps->is_object()) {
    if (const auto detail = corps->find("detail"); detail != corps->end() && detail->is_object()) {
      if (std::string message = support::texte_champ(*detail, "message"); !message.empty()) return message;
    }
    if (std::string message = support::texte_champ(*corps, "message"); !message.empty()) return message;
  }
  return "Erreur Cloud (" + std::to_string(status) + ")";
}

void erreur(const std::string& message) { out(support::assainir_si_terminal(message, true), true); }

// A request whose answer is an object with a status below 400; any failure is shown and gives none.
std::optional<Json> demander(const std::string& methode, std::string_view chemin,
                             const std::optional<Json>& corps, const std::string& jeton) {
  try {
    const auto reponse = cloud::appel_cloud(methode, chemin, corps, jeton);
    if (reponse.status >= 400 || !reponse.corps || !reponse.corps->is_object()) {
      erreur(texte_refus(reponse.status, reponse.corps));
      return std::nullopt;
    }
    return *reponse.corps;
  } catch (const CloudError& e) {
    erreur(e.what());
    return std::nullopt;
  }
}

struct Identifiants {
  std::string email;
  std::string mot_de_passe;
};

// The loop stops after this command: the lines that follow on standard input were most likely the
// e-mail and the password, which must reach neither the loop nor the model.
void refuser_sans_terminal(Session& session, const std::string& sous) {
  std::string message = "/cloud " + sous +
                        " demande un terminal pour lire l'e-mail et le mot de passe : rien n'a été lu. "
                        "Donnez-les en arguments (/cloud " +
                        sous + " EMAIL MOT_DE_PASSE)";
  message += sous == "login" ? ", ou ouvrez la session dans le navigateur avec velquin login." : ".";
  erreur(message);
  session.statut_arret = 1;
}

// The argument at `rang`, else what the user types after `invite`; nothing when the user gave up or
// there was no terminal to ask at, each said.
std::optional<std::string> champ(Session& session, const Args& args, std::size_t rang,
                                 std::string_view invite, bool masque) {
  // Rank 0 is the subcommand itself. An argument given on the line is used as it is, without
  // asking.
  if (args.size() > rang) return args[rang];
  terminal::Saisie saisie = console::demander_texte(invite, masque);
  if (saisie.fin == terminal::Saisie::Fin::texte) return std::move(saisie.texte);
  // front() is valid here because cloud_cmd reaches login and register only through a first
  // argument.
  const std::string sous = support::minuscules(args.front());
  if (saisie.fin == terminal::Saisie::Fin::sans_terminal)
    refuser_sans_terminal(session, sous);
  else
    out("/cloud " + sous + " annulé : rien n'a été envoyé.");
  return std::nullopt;
}

std::optional<Identifiants> identifiants(Session& session, const Args& args) {
  auto email = champ(session, args, 1, "email : ", false);
  if (!email) return std::nullopt;
  auto mot_de_passe = champ(session, args, 2, "mot de passe : ", true);
  if (!mot_de_passe) return std::nullopt;
  // Only the e-mail is trimmed; blanks in a password may belong to it.
  return Identifiants{support::rogner(*email), std::move(*mot_de_passe)};
}

// The e-mail and password sent to `chemin`; none when the reading was abandoned or the service could
// not be reached (that error already shown). The e-mail typed goes with the answer.
std::optional<std::pair<cloud::ReponseCloud, std::string>> envoyer_identifiants(Session& session,
                                                                                const Args& args,
                                                                                std::string_view chemin) {
  const auto id = identifiants(session, args);
  if (!id) return std::nullopt;
  try {
    // The answer is returned whatever its status, since each caller judges refusals itself; only a
    // CloudError is dealt with here.
    return std::make_pair(
        cloud::appel_cloud("POST", chemin, Json{{"email", id->email}, {"password", id->mot_de_passe}}),
        id->email);
  } catch (const CloudError& e) {
    erreur(e.what());
    return std::nullopt;
  }
}

void login(Session& session, const Args& args) {
  const auto envoi = envoyer_identifiants(session, args, sc::CHEMIN_CONNEXION);
  if (!envoi) return;
  const auto& [reponse, tape] = *envoi;
  const std::string jeton =
      reponse.corps ? support::rogner(support::texte_champ(*reponse.corps, "token")) : std::string();
  // An answer without a token is treated as a refusal even when its status is below 400, so no
  // session is stored without one. Past this test the body is known to be an object, which value()
  // below requires.
  if (reponse.status >= 400 || !reponse.corps || !reponse.corps->is_object() || jeton.empty()) {
    erreur(texte_refus(reponse.status, reponse.corps));
    return;
  }
  std::string email = support::texte_champ(reponse.corps->value("user", Json::object()), "email");
  // Falls back on the address typed when the answer names none, so that status can still show an
  // account.
  if (email.empty()) email = tape;
  try {
    // The service address is stored beside the token it was obtained from. If writing fails, the
    // function returns before announcing an open session.
    cloud::ecrire_session(Json{{"token", jeton}, {"email", email}, {"api_url", cloud::url_cloud()}});
  } catch (const std::exception& e) {
    erreur(std::string("Session impossible à enregistrer : ") + e.what());
    return;
  }
  out("Session Cloud ouverte. Le mode local reste disponible.");
}

void register_cmd(Session& session, const Args& args) {
  const auto envoi = envoyer_identifiants(session, args, sc::CHEMIN_INSCRIPTION);
  if (!envoi) return;
  // Only the status matters: registering stores nothing, so the user still has to log in.
  if (envoi->first.status >= 400) {
    erreur(texte_refus(envoi->first.status, envoi->first.corps));
    return;
  }
  out("Compte créé. /cloud login pour ouvrir une session.");
}

void usage() {
  const std::string jeton = cloud::jeton_cloud();
  if (jeton.empty()) {
    out("Pas de session Cloud. /cloud login — le mode local n'en a pas besoin.");
    return;
  }
  const auto corps = demander("GET", sc::CHEMIN_USAGE, std::nullopt, jeton);
  if (!corps) return;
  for (const auto& ligne : lignes_usage(*corps)) out(support::assainir_si_terminal(ligne));
}

void status(const Session& session) {
  const std::string email = support::texte_champ(cloud::lire_session(), "email");
  // Depends on the agent's provider, not on the stored session, so it can say "local" while an
  // account is shown on the next line.
  out(std::string("Mode agent : ") + (session.agent.cloud() ? "cloud" : "local"));
  out(support::assainir_si_terminal("Compte Cloud : " +
                                    (email.empty() ? std::string("non connecté") : email)));
  out(support::assainir_si_terminal("API : " + cloud::url_cloud()));
  // Tested here so that usage does not add its own message about a missing session.
  if (!cloud::jeton_cloud().empty()) usage();
}

void portal() {
  const std::string jeton = cloud::jeton_cloud();
  if (jeton.empty()) {
    out("Pas de session Cloud. /cloud login", true);
    return;
  }
  const auto corps = demander("POST", sc::CHEMIN_PORTAIL, Json::object(), jeton);
  // The link is printed for the user to open; nothing is launched here.
  if (corps) out(support::assainir_si_terminal(support::texte_champ(*corps, "url")));
}

}  // namespace

std::string formater_credits(const Json& montant) {
  const long long brut = entier(montant);
  const bool negatif = brut < 0;
  // The most negative long long has no positive counterpart, so one is added before the negation
  // and restored in unsigned arithmetic: -5 becomes -4, then 4, then 5.
  const unsigned long long absolu =
      negatif ? static_cast<unsigned long long>(-(brut + 1)) + 1 : static_cast<unsigned long long>(brut);
  const auto credit = static_cast<unsigned long long>(CREDIT_MICROUSD);
  // Amounts under ten credits show one decimal, larger ones whole credits with grouped thousands.
  // Zero is excluded and reads "0 crédits".
  const bool decimale = absolu != 0 && absolu < 10 * credit;
  std::string texte;
  bool un = false;
  if (decimale) {
    // Rounding is done in tenths, and the choice of format was made before it: 9.96 credits give
    // 100 tenths and read "10,0 crédits". The singular follows the rounded figure, so 1.04 credits
    // read "1,0 crédit".
    const unsigned long long dixiemes = arrondi_loin(absolu, credit / 10);
    texte = std::to_string(dixiemes / 10) + "," + std::to_string(dixiemes % 10);
    un = dixiemes == 10;
  } else {
    const unsigned long long entiers = arrondi_loin(absolu, credit);
    texte = milliers(entiers);
    un = entiers == 1;
  }
  return (negatif ? "−" : "") + texte + (un ? " crédit" : " crédits");
}

std::vector<std::string> lignes_usage(const Json& usage) {
  // Basis points, 100 to a percent. A missing, unreadable or negative value counts as 0.
  const long long bps = std::max(0LL, champ_entier(usage, "percent_bps"));
  // The clamp keeps the bar at 20 cells when usage exceeds the quota, while the percentage printed
  // beside it is not capped: 12000 gives a full bar and "120%". At 9750 the tie on the odd
  // quotient 19 rounds up, so the bar is already full.
  const long long pleines = std::clamp(arrondi_pair(bps, 500), 0LL, static_cast<long long>(CELLULES));
  std::string barre;
  for (int i = 0; i < CELLULES; ++i) barre += i < pleines ? "█" : "░";
  std::string offre = support::texte_champ(usage, "plan_name");
  if (offre.empty()) offre = support::texte_champ(usage, "plan_id");
  if (offre.empty()) offre = "inconnue";
  std::vector<std::string> lignes = {
      "Offre : " + offre + " (" + libelle_statut(support::texte_champ(usage, "status")) + ")", "Crédits",
      barre + " " + std::to_string(arrondi_pair(bps, 100)) + "%",
      formater_credits(usage.value("used_microusd", Json())) + " utilisés",
      formater_credits(usage.value("remaining_microusd", Json())) + " restants"};
  // Ten characters are the length of a YYYY-MM-DD date, so a time that follows one is dropped.
  if (const std::string fin = support::chaine_champ(usage, "current_period_end"); !fin.empty())
    lignes.push_back("Renouvellement : " + support::premiers(fin, 10));
  // Tests the raw value, not the rounded one: 9960 is displayed as 100% but does not yet count as
  // exhausted.
  if (bps >= 10000) {
    lignes.emplace_back("Crédits du mois épuisés.");
    lignes.emplace_back("Le mode local reste disponible.");
  }
  return lignes;
}

void cloud_cmd(Session& session, const Args& args) {
  // Without an argument the command shows the status. Only the subcommand is lower-cased; the
  // e-mail and password keep their case.
  const std::string sous = args.empty() ? "status" : support::minuscules(args.front());
  if (sous == "login") {
    login(session, args);
  } else if (sous == "register") {
    register_cmd(session, args);
  } else if (sous == "logout") {
    cloud::oublier_session();
    out("Session Cloud fermée. Le mode local continue.");
  } else if (sous == "status") {
    status(session);
  } else if (sous == "usage") {
    usage();
  } else if (sous == "portal") {
    portal();
  } else {
    out("Usage : /cloud login | register | logout | status | usage | portal", true);
  }
}

}  // namespace velquin::cli::commandes
