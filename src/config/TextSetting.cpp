/*
 * Converts a live-comment settings record to and from its JSON array, where a field is known only
 * by its position. Reading and writing must therefore use the same indexes, and a new field has to
 * be added to both, to the size check and to the comparison.
 */
#include "config/TextSetting.h"

#include "base/Error.h"

namespace config {
namespace {

int intField(const Json &record, int index)
{
    const Json &v = record.at(index);
    // toInt() refuses fractions, booleans and numbers outside int, so 50.0 fails as well as "50".
    // The field's own range is not checked here.
    if (const std::optional<int> n = toInt(v))
        return *n;
    throw base::Error(QStringLiteral("live-comment record field %1 is not a whole number: %2")
                          .arg(index)
                          .arg(QString::fromStdString(v.dump())));
}

} // namespace

TextSetting TextSetting::fromJson(const Json &value)
{
    // The tests run left to right: the array and size checks must come first, because indexing a
    // const array past its end is undefined.
    if (!value.is_array() || value.size() != 7 || !value[0].is_boolean() || !value[5].is_string())
        throw base::Error(QStringLiteral("not a live-comment record: %1")
                              .arg(QString::fromStdString(value.dump())));
    TextSetting s;
    s.on = value[0].get<bool>();
    s.opacity = intField(value, 1);
    s.widthIndex = intField(value, 2);
    s.heightIndex = intField(value, 3);
    s.paneMode = intField(value, 4);
    s.filterText = QString::fromStdString(value[5].get<std::string>());
    s.fontIndex = intField(value, 6);
    return s;
}

Json TextSetting::toJson() const
{
    return Json::array(
        {on, opacity, widthIndex, heightIndex, paneMode, filterText.toStdString(), fontIndex});
}

bool TextSetting::operator==(const TextSetting &other) const
{
    return on == other.on && opacity == other.opacity && widthIndex == other.widthIndex &&
           heightIndex == other.heightIndex && paneMode == other.paneMode &&
           filterText == other.filterText && fontIndex == other.fontIndex;
}

} // namespace config
