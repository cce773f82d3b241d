#pragma once

#include <QMainWindow>

class QLabel;
class QProgressBar;

namespace app {

class CheckDanmmuProvider;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    MainWindow(const QString &cacheFolder, QProgressBar *progressBar, QLabel *progressText,
               QWidget *parent = nullptr);
    ~MainWindow() override;

private:
    QString cacheFolder;
    CheckDanmmuProvider *checkDanmmuProvider = nullptr;
};

} // namespace app
