#pragma once

#include "base/WorkerTask.h"

#include <QImage>
#include <QString>

namespace roster {

// Downloads one picture and scales it to the target size on its own thread: the avatar
// (target width 60, asked for at 100 x 100 from the service) or the key frame, which also
// delivers the picture at its full size as PNG (encoded here: a large frame takes tens of
// milliseconds, which the GUI thread would not answer for).
class DownloadImage : public base::WorkerTask
{
    Q_OBJECT
public:
    DownloadImage(int width, int height, bool keyFrame, QObject *parent = nullptr);
    // Stops a download in progress within 0.1 s and waits.
    ~DownloadImage() override;

    // The address of the next download; a running download keeps its own.
    void setUrl(const QString &url);
    // A start while a download runs does nothing.
    void start();

    const int width;
    const int height;
    const bool keyFrame;

signals:
    void img(const QImage &picture);
    void img_origin(const QByteArray &png);

protected:
    void job() override;

private:
    QString m_url;
    QString m_jobUrl; // set by start() before the thread begins
};

} // namespace roster
