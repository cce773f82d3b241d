#include "ModalAnswers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QtTest>

ModalAnswers::ModalAnswers(QList<Step> steps) : m_steps(std::move(steps))
{
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswers::poll);
    m_timer.start(20);
}

void ModalAnswers::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || modal == m_last || !modal->isVisible())
        return;
    m_last = modal;
    const Step step = m_steps.isEmpty() ? Step() : m_steps.takeFirst();
    QMetaObject::invokeMethod(
        this, [this, window = QPointer<QWidget>(modal), step] { answer(window, step); },
        Qt::QueuedConnection);
}

void ModalAnswers::answer(const QPointer<QWidget> &modal, const Step &step)
{
    if (!modal)
        return;
    const QString title = modal->windowTitle();
    if (step)
        step(modal);
    else
        unexpected.append(title);
    // Still up: the step could not answer it (or there was none). Closing it lets the handler
    // go on, and the record lets the test fail.
    if (modal && modal->isVisible()) {
        if (step)
            unexpected.append(title + QStringLiteral(" (left open by its answer)"));
        if (auto *dialog = qobject_cast<QDialog *>(modal.data()))
            dialog->reject();
        else
            modal->close();
    }
}

ModalAnswers::Step ModalAnswers::messageBox(QString *title, QString *text,
                                            QMessageBox::StandardButton button)
{
    return [title, text, button](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY2(box, qPrintable(modal->windowTitle()));
        *title = box->windowTitle();
        *text = box->text();
        QAbstractButton *pressed = box->button(button);
        QVERIFY(pressed);
        pressed->click();
    };
}

ModalAnswers::Step ModalAnswers::fileDialog(QString *title, const QString &path)
{
    return [title, path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY2(dialog, qPrintable(modal->windowTitle()));
        *title = dialog->windowTitle();
        // QFileDialog::selectFile leaves the name field alone while it has the keyboard focus
        // (it would overwrite what the user types), and whether it has the focus yet depends
        // on how soon the dialog's window became active. The field is set as a user types.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(path);
        QMetaObject::invokeMethod(dialog, "accept"); // protected in QFileDialog
    };
}
