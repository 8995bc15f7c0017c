#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace norvik {

// Journal lines that a flood could multiply: the first of each kind in an
// interval is told as it is, the others of that kind are counted and told as
// one line when the interval ends (or at flush()). A flood of refusals so
// costs a few lines an interval, and the journal's own rate limit never
// swallows the recorder's other messages.
class FoldedJournal : public QObject
{
    Q_OBJECT
public:
    static constexpr int IntervalMs = 10'000;

    explicit FoldedJournal(std::function<void(const QString &)> out, QObject *parent = nullptr);

    // `kind` tells which lines fold together ("refused: busy"); `line` is
    // told when it is the first of its kind in the interval.
    void tell(const QString &kind, const QString &line);
    // Tells the counts now (the recording ends).
    void flush();

    void setInterval(int ms) { m_timer.setInterval(ms); }

private:
    std::function<void(const QString &)> m_out;
    QTimer m_timer;
    QHash<QString, qint64> m_folded; // kind -> lines not told in this interval
    QStringList m_kinds; // in the order they first came
};

} // namespace norvik
