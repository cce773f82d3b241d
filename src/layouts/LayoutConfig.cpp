#include "layouts/LayoutConfig.h"

namespace layouts {
namespace {

// rows x columns of single cells, row by row.
Layout uniform(int rows, int columns)
{
    Layout layout;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            layout.append({row, column, 1, 1});
    return layout;
}

} // namespace

const QVector<Layout> &layoutList()
{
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
    return presets;
}

} // namespace layouts
