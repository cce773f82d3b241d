/*
 * Builds whole HTML documents as strings, each from its arguments alone, with no state kept
 * between calls. The text and table pages send their titles and cells through one escaping helper
 * before joining them to fixed markup. The live page instead serialises a JSON object into a
 * script element, either plain or percent-encoded.
 */
#include "Pages.h"

#include <cctype>

namespace livesim {

namespace {

// Works in a single pass over the input, so the ampersand of an entity just written is not escaped
// a second time. The apostrophe passes unchanged, which suits element text and double-quoted
// attributes.
std::string escapeHtml(const std::string &text)
{
    std::string out;
    for (char c : text)
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    return out;
}

} // namespace

const char *const busyPage = "<html><body>upstream busy, try again</body></html>\n";

std::string livePage(const std::string &accessId, bool encoded)
{
    // A title that quotes the member name comes first: only the member itself counts.
    const json data = {{"title", "\"access_id\":\"not-this-one\""},
                       {"_ts_rpc_return_", {{"code", 0}, {"data", {{"areas", json::array()}}}}},
                       {"access_id", accessId}};
    std::string script;
    if (encoded) {
        std::string text = data.dump();
        std::string escaped;
        static const char hex[] = "0123456789ABCDEF";
        // The bytes are read as unsigned because isalnum must not get a negative value and c >> 4
        // has to stay within 0 to 15 to index the digits. An opening brace, 0x7B, gives indexes 7
        // and 11 and becomes %7B; a UTF-8 character of three bytes becomes three such groups.
        for (const unsigned char c : text) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
                escaped += char(c);
            } else {
                escaped += '%';
                escaped += hex[c >> 4];
                escaped += hex[c & 15];
            }
        }
        script =
            "<script id=\"__RENDER_DATA__\" type=\"application/json\">" + escaped + "</script>";
    } else {
        script = "<script>window._render_data_ = " + data.dump() + ";</script>";
    }
    return "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"><title>直播</title></head>\n"
           "<body><div id=\"app\"></div>\n" +
           script + "\n</body>\n</html>\n";
}

std::string simplePage(const std::string &title, const std::string &text)
{
    return "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"><title>" + escapeHtml(title) +
           "</title></head>\n<body><h1>" + escapeHtml(title) + "</h1><p>" + escapeHtml(text) +
           "</p></body>\n</html>\n";
}

std::string vtbPage(const json &rows)
{
    std::string page = "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"><title>utils/vtb.csv"
                       "</title></head>\n<body>\n<table class=\"highlight tab-size\">\n";
    int line = 0;
    for (const json &row : rows) {
        // Incremented before use, so the first row is L1 and the id and data-line-number agree.
        const std::string number = std::to_string(++line);
        page.append("<tr>\n<td id=\"L").append(number);
        page.append("\" class=\"blob-num js-line-number\" data-line-number=\"").append(number);
        page.append("\"></td>\n");
        // Strings are written without JSON quotes; other values appear as their JSON text, so the
        // number 21 prints as 21 and a null as null.
        for (const json &cell : row)
            page += "<td>" + escapeHtml(cell.is_string() ? cell.get<std::string>() : cell.dump()) +
                    "</td>\n";
        page += "</tr>\n";
    }
    return page + "</table>\n</body>\n</html>\n";
}

// Each row needs at least two elements, both strings: get throws on another type, so an amount has
// to arrive as text.
std::string supporterPage(const json &rows)
{
    std::string page = "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"><title>鸣谢</title>"
                       "</head>\n<body>\n<table>\n";
    for (const json &row : rows)
        page += "<tr>\n<td>" + escapeHtml(row[0].get<std::string>()) + "</td>\n<td>" +
                escapeHtml(row[1].get<std::string>()) + "</td>\n</tr>\n";
    return page + "</table>\n</body>\n</html>\n";
}

} // namespace livesim
