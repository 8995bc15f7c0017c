/*
 * Passes the first line of a kind straight to m_out and counts its repeats; the first tell() after
 * a flush starts the single-shot timer, whose flush() writes the counts and forgets the kinds.
 */
#include "session/FoldedJournal.h"

namespace norvik {

FoldedJournal::FoldedJournal(std::function<void(const QString &)> out, QObject *parent)
    : QObject(parent)
    , m_out(std::move(out))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(IntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &FoldedJournal::flush);
}

void FoldedJournal::tell(const QString &kind, const QString &line)
{
    if (!m_timer.isActive())
        m_timer.start();
    if (m_folded.contains(kind)) {
        ++m_folded[kind];
        return;
    }
    // Zero because only repeats are counted: five lines of one kind give the first, then "4 more".
    m_folded.insert(kind, 0);
    m_kinds << kind;
    m_out(line);
}

void FoldedJournal::flush()
{
    m_timer.stop();
    const double seconds = m_timer.interval() / 1000.0;
    for (const QString &kind : std::exchange(m_kinds, {})) {
        const qint64 n = m_folded.value(kind);
        if (n > 0)
            m_out(QStringLiteral("%1 more like that within %2 s: %3").arg(n).arg(seconds).arg(kind));
    }
    m_folded.clear();
}

} // namespace norvik

#include "moc_FoldedJournal.cpp"
