#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;

namespace app {

// The start-live notice: names of rooms that just went live. It hides itself 10 s after it
// was shown unless the user pressed on it, which keeps it until the user closes it.
class StartLiveWindow : public QWidget
{
    Q_OBJECT
public:
    explicit StartLiveWindow(QWidget *parent = nullptr);

    QLabel *tipLabel;
    QTimer hideTimer;

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace app
