#pragma once

#include <QWidget>

namespace app {

// The version window: the program's version, an author line with a link to the author's page
// and a line of thanks; "检查更新" opens the releases page.
class Version : public QWidget
{
    Q_OBJECT
public:
    explicit Version(QWidget *parent = nullptr);
};

} // namespace app
