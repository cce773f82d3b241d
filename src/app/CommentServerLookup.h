#pragma once

#include "base/WorkerTask.h"

namespace app {

// Looks up the A record of the live-comment server once, only to leave a trace in the log.
class CommentServerLookup : public base::WorkerTask
{
    Q_OBJECT
public:
    explicit CommentServerLookup(QString host, QObject *parent = nullptr);

protected:
    void job() override;

private:
    QString m_host;
};

} // namespace app
