#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

// Answers the modal windows that a handler opens, in the order they come up: each step gets
// the next one. A window nobody expected, and a window that its step left open, is recorded
// by its title and rejected, so a test fails instead of hanging in a dialog it did not
// foresee or could not answer.
//
// The answers run from posted events, not from the polling timer: a step that opens another
// modal window (a file dialog asking before it overwrites) waits in a nested event loop,
// where a timer that is still inside its own timeout would never fire again. Creating one
// also makes Qt use its own widget dialogs instead of a desktop's native ones, which this
// process could not see.
class ModalAnswers : public QObject
{
public:
    using Step = std::function<void(QWidget *)>;

    explicit ModalAnswers(QList<Step> steps);

    // Titles of the windows that no step expected or that their step left open.
    QStringList unexpected;
    bool allAnswered() const { return m_steps.isEmpty(); }

    // A message box: its title and text go to the strings, then the button is pressed.
    static Step messageBox(QString *title, QString *text,
                           QMessageBox::StandardButton button = QMessageBox::Ok);
    // A file or folder dialog: its title goes to the string, the path (absolute) is typed into
    // its name field, and the dialog is accepted.
    static Step fileDialog(QString *title, const QString &path);

private:
    void poll();
    void answer(const QPointer<QWidget> &modal, const Step &step);

    QList<Step> m_steps;
    QPointer<QWidget> m_last;
    QTimer m_timer;
};
