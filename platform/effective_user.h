// The user the program runs as, by name, for a refusal that depends on it
// ("Permission denied (running as nagios)").
#ifndef PINGBASE_PLATFORM_EFFECTIVE_USER_H
#define PINGBASE_PLATFORM_EFFECTIVE_USER_H

#include <string>

// The effective user's name; its number ("uid 1234") when it has none.
std::string EffectiveUserName();

// The account a check runs as, for explain: "nagios (uid 112)"; on Windows
// "DOMAIN\user", and for LocalSystem or a service account that it sees
// only the system data sources ("works from an admin console, fails under
// the agent").
std::string AccountDescription();

#endif
