#pragma once

#include "base/Error.h"

#include <QString>

#include <exception>
#include <functional>

namespace base {

// The three fault hooks. Each writes one ERROR record and returns; the program goes on.
// For an error that escaped a handler on the GUI thread or a worker task's job.
void uncaughtExceptionHandler(const std::exception_ptr &error, const QString &trace = {});
// For an error that arose where no caller can receive it, while an object was cleaned up.
void unraisableExceptionHandler(const std::exception_ptr &error, const QString &message,
                                const QString &object, const QString &trace = {});
// For an error that escaped the top level of a plain thread (not a worker task).
void threadingExceptionHandler(const std::exception_ptr &error, const QString &threadName,
                               const QString &trace = {});

// Installs the last-resort terminate handler. Errors on the GUI thread are caught by
// app::Application, those in worker jobs by base::WorkerTask.
void installFaultHooks();

// Runs clean-up code; an error escaping it is reported through unraisableExceptionHandler
// with the object's description and never propagates (safe in destructors).
void runCleanup(const QString &object, const std::function<void()> &cleanup) noexcept;

// Runs fn as the body of a plain thread named threadName; an escaping error is reported
// through threadingExceptionHandler.
void runPlainThread(const QString &threadName, const std::function<void()> &fn) noexcept;

} // namespace base
