/*
 * Checks a request against the strict-mode settings and returns the first reason to refuse it, or
 * an empty string. Cookies are checked before the query, and the query signature is recomputed
 * with the service's own wbi code, so both sides follow one algorithm.
 */
#include "StrictRules.h"

#include "service/Wbi.h"

#include <httplib.h>

namespace livesim {

std::map<std::string, std::string> cookiesOf(const httplib::Request &req)
{
    std::map<std::string, std::string> out;
    const std::string header = req.get_header_value("Cookie");
    size_t at = 0;
    while (at < header.size()) {
        size_t end = header.find(';', at);
        if (end == std::string::npos)
            end = header.size();
        std::string pair = header.substr(at, end - at);
        // For a piece made only of spaces the search returns npos, and the erase then empties it;
        // having no equals sign, it is skipped below.
        pair.erase(0, pair.find_first_not_of(' '));
        const size_t eq = pair.find('=');
        // Only the first equals sign splits the pair, so a value may contain more of them. A
        // repeated name keeps its last value.
        if (eq != std::string::npos)
            out[pair.substr(0, eq)] = pair.substr(eq + 1);
        at = end + 1;
    }
    return out;
}

std::string strictRefusal(const json &strict, const httplib::Request &req)
{
    if (!strict.value("enabled", false))
        return {};
    const auto cookies = cookiesOf(req);
    for (const char *name : {"buvid3", "buvid4"}) {
        const auto found = cookies.find(name);
        // cpp-httplib hands over header values percent-decoded.
        const std::string issued =
            httplib::detail::decode_url(strict[name].get<std::string>(), false);
        // Both sides are compared in decoded form: the default buvid4 ends in %3D%3D, which
        // arrives here as two equals signs.
        if (found == cookies.end() || found->second != issued)
            return std::string("cookie ") + name + " missing or unknown";
    }
    if (req.method != "GET")
        return {};
    if (!req.has_param("wts") || !req.has_param("w_rid"))
        return "unsigned";
    // The signature cannot cover itself, so w_rid is left out, while wts stays among the signed
    // members.
    service::wbi::Members members;
    for (const auto &[name, value] : req.params)
        if (name != "w_rid")
            members.append({QString::fromStdString(name), QString::fromStdString(value)});
    const QByteArray key =
        service::wbi::mixingKey(QString::fromStdString(strict["img_key"].get<std::string>()),
                                QString::fromStdString(strict["sub_key"].get<std::string>()));
    if (service::wbi::signature(members, key).toStdString() != req.get_param_value("w_rid"))
        return "wrong signature";
    return {};
}

} // namespace livesim
