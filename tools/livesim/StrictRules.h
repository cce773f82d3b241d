#pragma once

#include "World.h"

#include <map>
#include <string>

namespace httplib {
struct Request;
}

namespace livesim {

// The cookies of the request's Cookie header ("name=value" pairs separated by "; "), values
// percent-decoded as cpp-httplib hands header values over.
std::map<std::string, std::string> cookiesOf(const httplib::Request &req);

// Why strict mode refuses a request to an operation of the live or main API hosts, or empty:
// each wants the buvid3 and buvid4 cookies that the fingerprint operation handed out, and a
// GET one a query signed with the current keys. Empty whenever strict mode is off.
std::string strictRefusal(const json &strict, const httplib::Request &req);

} // namespace livesim
