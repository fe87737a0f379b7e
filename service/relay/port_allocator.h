#pragma once
// Public ports for tokens: a port is free when it can be bound on the relay's public address right now and no
// token of the relay holds it.

#include <set>
#include <string>

namespace tarnwickd {

bool portBindable(const std::string& host, const std::string& protocol, int port);
// A free port in [20000, 40000); 0 when none was found.
int findFreePort(const std::string& host, const std::string& protocol, const std::set<int>& taken);
// The lowest port from `start` up that is not taken and can be bound now; 0 when none.
int findFreePortFrom(const std::string& host, const std::string& protocol, const std::set<int>& taken, int start);

}  // namespace tarnwickd
