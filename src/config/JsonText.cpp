/*
 * Converts between UTF-8 bytes and JSON values for the configuration code. Reading refuses deep
 * nesting, and that bound keeps the recursive writer within its stack. Writing places the
 * separators by hand and leaves quoting, escaping and number forms to the library. The UTF-8 check
 * and the int conversion stand alone, and nothing here keeps state between calls.
 */
#include "config/JsonText.h"

#include "base/Error.h"

#include <QString>

#include <limits>
#include <string>

namespace config {
namespace {

// Unknown keys are written back, so nesting is bounded at reading: the text form is made by
// recursion and must not run out of stack on a hostile preset.
constexpr int kMaxDepth = 256;

void appendText(std::string &out, const Json &value)
{
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto &item : value.items()) {
            if (!first)
                out += ", ";
            first = false;
            // Wrapping the key in a Json value gets it quoted and escaped; the strict handler
            // throws on invalid UTF-8 instead of altering it. An object a holding the list 1, 2
            // comes out as {"a": [1, 2]}.
            out += Json(item.key()).dump(-1, ' ', false, Json::error_handler_t::strict);
            out += ": ";
            appendText(out, item.value());
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const Json &item : value) {
            if (!first)
                out += ", ";
            first = false;
            appendText(out, item);
        }
        out += ']';
    } else {
        // A scalar's own dump has no separators to change.
        out += value.dump(-1, ' ', false, Json::error_handler_t::strict);
    }
}

} // namespace

Json parseJson(const QByteArray &bytes)
{
    // The library's parser would skip the mark silently, so it has to be refused before parsing.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        throw base::Error(QStringLiteral("the text begins with a byte-order mark"));
    const auto guard = [](int depth, Json::parse_event_t, Json &) {
        if (depth > kMaxDepth)
            throw base::Error(QStringLiteral("JSON nested deeper than %1 levels").arg(kMaxDepth));
        // True keeps the parsed value; false would make the parser discard it.
        return true;
    };
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size(), guard);
}

bool isValidUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        int extra = 0;
        char32_t code = 0;
        char32_t minimum = 0;
        if (c < 0x80) {
            ++p;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, code = c & 0x1F, minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, code = c & 0x0F, minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, code = c & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // The lead byte counts in end - p: E2 followed by a single byte gives 2 <= 2 and fails
        // before p[2] is read.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        // C0 80 decodes to 0, below its minimum 0x80, and ED A0 80 to the surrogate D800; both are
        // refused.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

QByteArray toText(const Json &value)
{
    std::string out;
    appendText(out, value);
    return QByteArray::fromStdString(out);
}

std::optional<int> toInt(const Json &value)
{
    // The parser stores non-negative whole numbers as unsigned, and is_number_integer() is true
    // for them too, so this test comes first. 3000000000 is too large and yields nothing, -5 takes
    // the second branch, and 5.0 is a float that matches neither.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n <= std::uint64_t(std::numeric_limits<int>::max()))
            return int(n);
    } else if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            return int(n);
    }
    return std::nullopt;
}

} // namespace config
