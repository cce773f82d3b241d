#pragma once

#include <QWidget>

class QLineEdit;

namespace app {

// The cache settings window: the size limit of one cache file in whole units and the folder
// that receives full cache files. "OK" reports both texts and hides the window.
class CacheSetting : public QWidget
{
    Q_OBJECT
public:
    explicit CacheSetting(QWidget *parent = nullptr);

    QLineEdit *maxCacheEdit;
    QLineEdit *savePathEdit;

signals:
    void setting(const QString &sizeText, const QString &path);

private:
    void choosePath();
};

} // namespace app
