/*
 * Runs a call and turns the exception it throws into text and kind, so that tests can compare them
 * as values.
 */
#include "Failure.h"

#include "base/Error.h"
#include "service/BlockingHttp.h"

QString errorOf(const std::function<void()> &call, QString *type)
{
    // The first handler that fits wins, so the general base::Error comes last. Without an
    // exception, type is left untouched.
    try {
        call();
    } catch (const service::ConnectionError &error) {
        if (type)
            *type = "connection";
        return QString::fromUtf8(error.what());
    } catch (const service::Stopped &error) {
        if (type)
            *type = "stopped";
        return QString::fromUtf8(error.what());
    } catch (const base::Error &error) {
        if (type)
            *type = "error";
        return QString::fromUtf8(error.what());
    }
    return {};
}
