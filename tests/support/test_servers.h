// What servers.sh started for a test run, as the tests read it back.
#ifndef PINGBASE_TEST_SERVERS_H
#define PINGBASE_TEST_SERVERS_H

#include <map>
#include <string>

// The verdict on the client table that servers.sh fills with three rows.
extern const std::string kOk3;

// The NAME=VALUE lines of STATE_DIR/env: ports, users and their passwords.
std::map<std::string, std::string> LoadServers(const std::string& stateDir);

// The native code of a failed count, from its two output lines; 0 when the
// output is not that failure or the two lines disagree.
int NativeCode(const std::string& out);

#endif
