#pragma once

#include "base/WorkerTask.h"

// Stops a worker task and waits for its thread at the end of a scope: a task that a failed
// check leaves running must still end before it is destroyed.
class StopsTask
{
public:
    explicit StopsTask(base::WorkerTask &task) : m_task(task) {}
    ~StopsTask() { m_task.stopAndWait(); }
    StopsTask(const StopsTask &) = delete;
    StopsTask &operator=(const StopsTask &) = delete;

private:
    base::WorkerTask &m_task;
};
