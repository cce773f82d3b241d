/*
 * Supplies the fixed list of window layouts and converts a layout to and from its JSON form. A
 * preset's position in the list is its number, and a rectangle's position in a layout is its slot,
 * so the order matters at both levels. The list is built on the first call and shared by reference
 * from then on.
 */
#include "layouts/LayoutConfig.h"

#include "base/Error.h"

namespace layouts {
namespace {

// rows x columns of single cells, row by row.
Layout uniform(int rows, int columns)
{
    Layout layout;
    // Rows are the outer loop, so slots run left to right and then down: uniform(2, 3) puts slot 3
    // at row 1, column 0.
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            layout.append({row, column, 1, 1});
    return layout;
}

} // namespace

// Reordering the entries would change which layout a number selects. Number 5, for example, is a 2
// x 2 block in slot 0 with slots 1 and 2 stacked to its right.
const QVector<Layout> &layoutList()
{
    // clang-format off
    static const QVector<Layout> presets = {
        uniform(1, 1),
        uniform(1, 2),
        uniform(2, 1),
        uniform(3, 1),
        uniform(1, 3),
        {{0, 0, 2, 2}, {0, 2, 1, 1}, {1, 2, 1, 1}},
        {{0, 0, 2, 2}, {2, 0, 1, 1}, {2, 1, 1, 1}},
        uniform(2, 2),
        uniform(4, 1),
        {{0, 0, 3, 3}, {0, 3, 1, 1}, {1, 3, 1, 1}, {2, 3, 1, 1}},
        {{0, 0, 3, 3}, {3, 0, 1, 1}, {3, 1, 1, 1}, {3, 2, 1, 1}},
        uniform(2, 3),
        {{0, 0, 2, 2}, {0, 2, 1, 1}, {1, 2, 1, 1}, {2, 0, 1, 1}, {2, 1, 1, 1}, {2, 2, 1, 1}},
        uniform(2, 4),
        {{0, 0, 3, 3}, {0, 3, 1, 1}, {1, 3, 1, 1}, {2, 3, 1, 1},
         {3, 0, 1, 1}, {3, 1, 1, 1}, {3, 2, 1, 1}, {3, 3, 1, 1}},
        uniform(3, 3),
        {{0, 0, 2, 2}, {0, 2, 1, 1}, {0, 3, 1, 1}, {1, 2, 1, 1}, {1, 3, 1, 1},
         {2, 0, 2, 2}, {2, 2, 1, 1}, {2, 3, 1, 1}, {3, 2, 1, 1}, {3, 3, 1, 1}},
        uniform(3, 4),
        uniform(3, 5),
        uniform(4, 4),
    };
    // clang-format on
    return presets;
}

nlohmann::ordered_json layoutToJson(const Layout &layout)
{
    // Starting from an explicit array makes an empty layout come out as [] and not as null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const LayoutRect &r : layout)
        list.push_back({r.row, r.column, r.rowSpan, r.columnSpan});
    return list;
}

Layout layoutFromJson(const nlohmann::ordered_json &value)
{
    if (!value.is_array())
        throw base::Error(QStringLiteral("a layout is not a list"));
    Layout layout;
    for (const auto &rect : value) {
        // The size is settled before the four elements are indexed below. A float such as 1.0 is
        // refused even though its value is whole.
        if (!rect.is_array() || rect.size() != 4 ||
            !std::all_of(rect.begin(), rect.end(),
                         [](const auto &n) { return n.is_number_integer(); }))
            throw base::Error(QStringLiteral("a layout entry is not four whole numbers"));
        layout.append(
            {rect[0].get<int>(), rect[1].get<int>(), rect[2].get<int>(), rect[3].get<int>()});
    }
    return layout;
}

} // namespace layouts
