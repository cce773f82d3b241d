#pragma once

#include <QByteArray>

// How many threads of this process have that name. Qt names the system's thread after the
// QThread's object name, cut to the system's 15 bytes.
int threadsNamed(const QByteArray &name);
