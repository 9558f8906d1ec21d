#pragma once
// /cloud: the account on the cloud service from inside a session (login, register, logout, status,
// usage, portal). It never changes the provider in use: /model does.

#include <string>

#include "velquin/cli/commandes/aiguillage.hpp"
#include "velquin/support/json.hpp"

namespace velquin::cli::commandes {

// One credit is 10 000 micro-dollars charged.
inline constexpr long long CREDIT_MICROUSD = 10000;

void cloud_cmd(Session& session, const Args& args);

// "2,5 crédits", "1,0 crédit", "123 457 crédits", "−5,0 crédits": one decimal below 10 credits,
// halves away from zero, thousands apart. An amount that is not a whole number counts as 0.
std::string formater_credits(const support::Json& montant);

// The lines of the usage display, one message each.
std::vector<std::string> lignes_usage(const support::Json& usage);

}  // namespace velquin::cli::commandes
