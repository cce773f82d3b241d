/*
 * Decides by type whether a JSON value counts as empty, with false and zero treated like null.
 */
#include "base/Json.h"

namespace base {

bool isEmptyValue(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return true;
    case Json::value_t::object:
    case Json::value_t::array:
        return value.empty();
    case Json::value_t::string:
        // The text itself is asked, because empty() on a JSON string value is false even for "".
        return value.get_ref<const std::string &>().empty();
    case Json::value_t::boolean:
        return !value.get<bool>();
    case Json::value_t::number_integer:
        return value.get<std::int64_t>() == 0;
    case Json::value_t::number_unsigned:
        return value.get<std::uint64_t>() == 0;
    case Json::value_t::number_float:
        return value.get<double>() == 0.0;
    default:
        return false;
    }
}

} // namespace base
