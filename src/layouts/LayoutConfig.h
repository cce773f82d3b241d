#pragma once

#include <QMetaType>
#include <QVector>
#include <nlohmann/json.hpp>

namespace layouts {

// A rectangle of the main window's player grid, in cells.
struct LayoutRect
{
    int row = 0;
    int column = 0;
    int rowSpan = 1;
    int columnSpan = 1;

    bool operator==(const LayoutRect &other) const
    {
        return row == other.row && column == other.column && rowSpan == other.rowSpan &&
               columnSpan == other.columnSpan;
    }
};

// Rectangles in slot order: slot s is shown in rectangle s, later slots are not shown.
using Layout = QVector<LayoutRect>;

// The twenty presets the user chooses from, numbered 0 to 19.
const QVector<Layout> &layoutList();

// The document's form of a layout: a list of [row, column, row span, column span] lists.
// layoutFromJson throws base::Error for anything else.
nlohmann::ordered_json layoutToJson(const Layout &layout);
Layout layoutFromJson(const nlohmann::ordered_json &value);

} // namespace layouts

Q_DECLARE_METATYPE(layouts::Layout)
