#pragma once

#include "base/ReportException.h"

#include <QEvent>
#include <QObject>

namespace app {

// An application object whose event delivery catches what escapes a slot, an event handler
// or a timer, on the GUI thread and on every thread's event loop, writes the uncaught-error
// record and lets the program go on.
template <class Base> class GuardedApplication : public Base
{
public:
    GuardedApplication(int &argc, char **argv) : Base(argc, argv) {}

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return Base::notify(receiver, event);
        } catch (...) {
            base::uncaughtExceptionHandler(std::current_exception(), base::currentExceptionTrace());
            return false;
        }
    }
};

} // namespace app
