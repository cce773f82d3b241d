#pragma once

#include "base/SharedJob.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace roster {

// Downloads one picture and scales it to the target size off the GUI thread: the avatar
// (target width 60, asked for at 100 x 100 from the service) or the key frame, which also
// delivers the picture at its full size as PNG (encoded there: a large frame takes tens of
// milliseconds, which the GUI thread would not answer for).
// The downloads of all cards share two long-lived threads: the first room information starts
// some forty at once.
class DownloadImage : public QObject
{
    Q_OBJECT
public:
    DownloadImage(int width, int height, bool keyFrame, QObject *parent = nullptr);
    // Drops a download that has not begun; stops one in progress within 0.1 s and waits.
    ~DownloadImage() override;

    // The address of the next download; a download already asked for keeps its own.
    void setUrl(const QString &url);
    // Asks for a download of the address set last; does nothing while one is asked for or
    // in progress.
    void start();

    const int width;
    const int height;
    const bool keyFrame;

signals:
    void img(const QImage &picture);
    void img_origin(const QByteArray &png);

private:
    void fetch(const QString &url, std::atomic<bool> &goOn);

    QString m_url;
    std::shared_ptr<base::SharedJob> m_download; // the last download asked for
};

} // namespace roster
