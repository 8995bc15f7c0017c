#pragma once

#include <QMessageBox>
#include <QString>

namespace norvik {

// System message boxes of the program. Tests queue the answers with
// setNextAnswer(); while an answer is queued no box is shown and the call
// records what would have been shown.
class MessageBox
{
public:
    static QMessageBox::StandardButton warning(QWidget *parent, const QString &caption, const QString &text);
    static QMessageBox::StandardButton error(QWidget *parent, const QString &caption, const QString &text);
    static QMessageBox::StandardButton question(QWidget *parent, const QString &caption, const QString &text,
                                                QMessageBox::StandardButtons buttons);

    // Test hooks. A queued answer is taken first; with auto-answer on and
    // nothing queued, boxes answer OK without being shown.
    static void setNextAnswer(QMessageBox::StandardButton answer);
    static void setAutoAnswer(bool on);
    struct Shown
    {
        QMessageBox::Icon icon;
        QString caption;
        QString text;
    };
    static const QList<Shown> &shown();
    static void clearShown();

private:
    static QMessageBox::StandardButton show(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                            const QString &text, QMessageBox::StandardButtons buttons);
};

// The file save dialog. Tests queue the file name with setNextFileName(); an
// empty queued name answers as Cancel.
class FileDialog
{
public:
    static QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter);
    static void setNextFileName(const QString &fileName);
    static int timesShown();
    // The folder or file the last dialog opened on.
    static QString lastStart() { return s_lastStart; }

private:
    static inline bool s_hasNext = false;
    static inline QString s_next;
    static inline int s_shown = 0;
    static inline QString s_lastStart;
};

} // namespace norvik
