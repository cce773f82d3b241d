#pragma once

#include "base/Defaults.h"
#include "config/JsonText.h"

#include <QString>

namespace config {

// A player's live-comment settings record; stored in the document as a JSON array of seven
// values in the order of the fields below. The defaults are a new document's record.
struct TextSetting
{
    bool on = true;      // comments shown
    int opacity = 50;    // background opacity, 7 to 100
    int widthIndex = 1;  // width step, 0 to 9 (10 % to 100 %)
    int heightIndex = 7; // height step, 0 to 9
    int paneMode = 0;    // 0 both panes, 1 comments only, 2 translations only
    QString filterText = base::defaultTranslateFilter(); // split at single spaces
    int fontIndex = 10;                                  // point size index + 5

    // Throws base::Error unless the value is an array of seven values of the right types.
    static TextSetting fromJson(const Json &value);
    Json toJson() const;

    bool operator==(const TextSetting &other) const;
    bool operator!=(const TextSetting &other) const { return !(*this == other); }
};

} // namespace config
