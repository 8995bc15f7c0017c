/*
 * Compares a configuration report with the write commands sent and lists the fields that differ.
 * Differences picks the field layout by each command's first byte, decodes the fields at fixed
 * offsets, and passes each pair to Comparison, which appends a line only on a mismatch. Every
 * command is compared on its own with the same report, and the lines follow the order of the
 * commands.
 */
#include "cli/WriteCheck.h"

#include "core/NumberFormat.h"
#include "device/ByteOps.h"

namespace norvik {

namespace {

class Comparison
{
public:
    // Keeps a reference, so the list must outlive the comparison.
    explicit Comparison(QStringList &out)
        : m_out(out)
    {}
    void number(const char *name, float held, float written)
    {
        // Equal as single-precision values (0 and -0 alike).
        if (!(held == written))
            differs(name, text(held), text(written));
    }
    void byte(const char *name, std::uint8_t held, std::uint8_t written)
    {
        if (held != written)
            differs(name, QString::number(held), QString::number(written));
    }
    void onOff(const char *name, bool held, bool written)
    {
        if (held != written)
            differs(name, held ? QStringLiteral("on") : QStringLiteral("off"),
                    written ? QStringLiteral("on") : QStringLiteral("off"));
    }

private:
    // Nine digits keep two different single-precision values from printing as the same text in a
    // mismatch line.
    static QString text(float v) { return FormatGeneral(v, 9, QLatin1Char('.')); }
    void differs(const char *name, const QString &held, const QString &written)
    {
        m_out << QStringLiteral("%1 = %2 (written %3)").arg(QLatin1String(name), held, written);
    }
    QStringList &m_out;
};

} // namespace

QStringList WriteCheck::Differences(const ConfigurationReport &r, const QList<CommandBuffer> &written)
{
    QStringList out;
    Comparison c(out);
    for (const CommandBuffer &buf : written) {
        // A view, not a copy: buf must stay alive while f and b read from it.
        const QByteArrayView m(buf.data(), qsizetype(buf.size()));
        const auto f = [&m](qsizetype k) { return bytes::readFloat32(m, k); };
        const auto b = [&m](qsizetype k) { return bytes::byteAt(m, k); };
        switch (b(0)) {
        case code::WriteRelaySettings:
            // Byte 0 is the command code, so the four-byte numbers start at 1, 5 and 9, and PMOD
            // follows at 13.
            c.number("P1", r.P1, f(1));
            c.number("P2", r.P2, f(5));
            c.number("PtIn", r.PtIn, f(9));
            c.byte("PMOD", r.PMOD, b(13));
            break;
        case code::WriteCounterSettings:
            // The report and the command encode a switch differently, so both sides are reduced to
            // on or off before they are compared.
            c.onOff("FILT", r.FILT == 15, b(1) != 0);
            c.onOff("MEM", r.MEM != 0, b(2) != 0);
            c.byte("IN", r.IN, b(3));
            c.byte("CLR", r.CLR, b(4));
            c.byte("SPD", r.SPD, b(5));
            c.byte("DP", r.DP, b(6));
            // Six single bytes precede the numbers here, which puts them at 7 and 11. The report's
            // DIV is converted to float, the form in which the command carries it.
            c.number("DIV", float(r.DIV), f(7));
            c.number("OFFS", r.OFFS, f(11));
            break;
        case code::WriteRs485Settings:
            c.byte("RS1", r.RS1, b(1));
            c.byte("RS2", r.RS2, b(2));
            break;
        case code::WriteOtherSettings:
            c.onOff("BEP", r.BEP != 0, b(1) != 0);
            c.byte("LED", r.LED, b(2));
            c.byte("DISP", r.DISP, b(3));
            break;
        default:
            break;
        }
    }
    return out;
}

} // namespace norvik
