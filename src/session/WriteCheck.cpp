/*
 * Reads write commands field by field and sets each field beside the value a configuration report
 * has for it. walkFields() alone knows the byte layout of the commands; Differences() and Fields()
 * pass it a visitor that keeps what they need. A change to a command's layout therefore belongs in
 * walkFields(), and both results follow.
 */
#include "session/WriteCheck.h"

#include "core/NumberFormat.h"
#include "device/ByteOps.h"

namespace norvik {

namespace {

QString numberText(float v)
{
    // Nine digits give two different values different texts, so a reported difference can be seen
    // in the message.
    return FormatGeneral(v, 9, QLatin1Char('.'));
}
QString onOffText(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// Every field of the four write commands with the report's value for it, in
// the report's own encoding (FILT 15 for on, DIV as the counter's integer).
// `visit(name, held, written, equal)` gets the texts and whether they agree.
template<typename Visit>
void walkFields(const ConfigurationReport &r, const CommandBuffer &buf, Visit &&visit)
{
    // A view on the buffer, not a copy; it is used only while `buf` is alive, within this call.
    const QByteArrayView m(buf.data(), qsizetype(buf.size()));
    const auto f = [&m](qsizetype k) { return bytes::readFloat32(m, k); };
    const auto b = [&m](qsizetype k) { return bytes::byteAt(m, k); };
    // Equal as single-precision values (0 and -0 alike).
    const auto number = [&](const char *name, float held, float written) {
        // The values are compared, not their texts. A NaN equals nothing, so it counts as a
        // difference on either side.
        visit(QLatin1String(name), numberText(held), numberText(written), held == written);
    };
    const auto byte = [&](const char *name, std::uint8_t held, std::uint8_t written) {
        visit(QLatin1String(name), QString::number(held), QString::number(written), held == written);
    };
    const auto onOff = [&](const char *name, bool held, bool written) {
        visit(QLatin1String(name), onOffText(held), onOffText(written), held == written);
    };
    // Byte 0 is the command's code and the fields start at byte 1. A float takes four bytes: P1,
    // P2 and PtIn lie at 1, 5 and 9, which puts PMOD at 13.
    switch (b(0)) {
    case code::WriteRelaySettings:
        number("P1", r.P1, f(1));
        number("P2", r.P2, f(5));
        number("PtIn", r.PtIn, f(9));
        byte("PMOD", r.PMOD, b(13));
        break;
    case code::WriteCounterSettings:
        // The two sides mark "on" differently: the report by 15 alone, the command by any value
        // but 0. Both become a bool before they are compared.
        onOff("FILT", r.FILT == 15, b(1) != 0);
        onOff("MEM", r.MEM != 0, b(2) != 0);
        byte("IN", r.IN, b(3));
        byte("CLR", r.CLR, b(4));
        byte("SPD", r.SPD, b(5));
        byte("DP", r.DP, b(6));
        // The command carries DIV as a float, so the report's integer is converted to compare like
        // with like.
        number("DIV", float(r.DIV), f(7));
        number("OFFS", r.OFFS, f(11));
        break;
    case code::WriteRs485Settings:
        byte("RS1", r.RS1, b(1));
        byte("RS2", r.RS2, b(2));
        break;
    case code::WriteOtherSettings:
        onOff("BEP", r.BEP != 0, b(1) != 0);
        byte("LED", r.LED, b(2));
        byte("DISP", r.DISP, b(3));
        break;
    default:
        // Any other code visits nothing, which leaves the results of both callers empty for it.
        break;
    }
}

} // namespace

QStringList WriteCheck::Differences(const ConfigurationReport &r, const QList<CommandBuffer> &written)
{
    QStringList out;
    for (const CommandBuffer &buf : written)
        walkFields(r, buf, [&out](const QString &name, const QString &held, const QString &value, bool equal) {
            if (!equal)
                out << QStringLiteral("%1 = %2 (written %3)").arg(name, held, value);
        });
    return out;
}

QList<std::pair<QString, QString>> WriteCheck::Fields(const CommandBuffer &command)
{
    QList<std::pair<QString, QString>> out;
    // The empty report only fills the held side, which this visitor ignores along with the
    // comparison.
    walkFields(ConfigurationReport{}, command,
               [&out](const QString &name, const QString &, const QString &value, bool) {
                   out.append({name, value});
               });
    return out;
}

} // namespace norvik
