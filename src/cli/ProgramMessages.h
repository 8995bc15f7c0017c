#pragma once

#include <QString>
#include <QTextStream>

namespace norvik {

// The lines of the command line: output for scripts on `out`, events and
// errors on `err`, each message led by the program's name, every line
// flushed as it is written.
class ProgramMessages
{
public:
    ProgramMessages(QTextStream &out, QTextStream &err)
        : m_out(out)
        , m_err(err)
    {}

    // The name that starts every message ("norvik-pc").
    void setProgramName(const QString &name) { m_programName = name; }
    const QString &programName() const { return m_programName; }

    // "norvik-pc: text" on standard error.
    void message(const QString &text) { line(m_err, m_programName + QStringLiteral(": ") + text); }
    // A line of output.
    void output(const QString &text) { line(m_out, text); }
    // A line on standard error as it stands (the lines under a message).
    void detail(const QString &text) { line(m_err, text); }

    QTextStream &out() { return m_out; }
    QTextStream &err() { return m_err; }

private:
    static void line(QTextStream &s, const QString &text)
    {
        s << text << '\n';
        s.flush();
    }

    QTextStream &m_out;
    QTextStream &m_err;
    QString m_programName = QStringLiteral("norvik-pc");
};

} // namespace norvik
