/*
 * Opens message boxes and a save dialog, or answers in their place from state shared by the whole
 * process. Every box goes through show(), which records it and then tries a queued answer,
 * auto-answer and a real box, in that order. FileDialog holds one pending name, not a queue.
 * Leftover answers reach the next caller, whoever that is.
 */
#include "views/widgets/MessageBox.h"

#include <QFileDialog>
#include <QList>

namespace norvik {

namespace {
QList<QMessageBox::StandardButton> &answers()
{
    static QList<QMessageBox::StandardButton> queue;
    return queue;
}
QList<MessageBox::Shown> &shownList()
{
    static QList<MessageBox::Shown> list;
    return list;
}
bool s_autoAnswer = false;
} // namespace

void MessageBox::setAutoAnswer(bool on)
{
    s_autoAnswer = on;
}

void MessageBox::setNextAnswer(QMessageBox::StandardButton answer)
{
    answers().append(answer);
}

const QList<MessageBox::Shown> &MessageBox::shown()
{
    return shownList();
}

void MessageBox::clearShown()
{
    shownList().clear();
}

QMessageBox::StandardButton MessageBox::show(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                             const QString &text, QMessageBox::StandardButtons buttons)
{
    // Recorded before an answer is chosen, so real boxes are listed too, and already while exec()
    // runs its event loop.
    shownList().append({icon, caption, text});
    // Answers leave in the order they were queued and are not compared with the buttons offered.
    if (!answers().isEmpty())
        return answers().takeFirst();
    if (s_autoAnswer)
        return QMessageBox::Ok;
    QMessageBox box(icon, caption, text, buttons, parent);
    return QMessageBox::StandardButton(box.exec());
}

QMessageBox::StandardButton MessageBox::warning(QWidget *parent, const QString &caption, const QString &text)
{
    return show(parent, QMessageBox::Warning, caption, text, QMessageBox::Ok);
}

QMessageBox::StandardButton MessageBox::error(QWidget *parent, const QString &caption, const QString &text)
{
    return show(parent, QMessageBox::Critical, caption, text, QMessageBox::Ok);
}

QMessageBox::StandardButton MessageBox::question(QWidget *parent, const QString &caption, const QString &text,
                                                 QMessageBox::StandardButtons buttons)
{
    return show(parent, QMessageBox::Question, caption, text, buttons);
}

QString FileDialog::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    ++s_shown;
    s_lastStart = dir;
    if (s_hasNext) {
        // A queued name serves one call. The flag marks it as present, so an empty name still
        // counts.
        s_hasNext = false;
        return s_next;
    }
    // No overwrite question: recording appends to a chosen file.
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, nullptr, QFileDialog::DontConfirmOverwrite);
}

void FileDialog::setNextFileName(const QString &fileName)
{
    s_hasNext = true;
    s_next = fileName;
}

int FileDialog::timesShown()
{
    return s_shown;
}

} // namespace norvik
