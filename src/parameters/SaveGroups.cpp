#include "parameters/SaveGroups.h"

namespace norvik {

namespace {

const QString ModbusAddress = QStringLiteral("RS2");

// Reads the controls of one group by name.
struct Reader
{
    SaveGroups::Controls &controls;
    QString *failed;

    // A list's byte: its entry index plus the list's first value.
    std::uint8_t list(const char *name) const
    {
        const QString key = QString::fromLatin1(name);
        if (const std::optional<int> i = controls.selected(key))
            return std::uint8_t(*i + SaveGroups::FirstListValue(key));
        return controls.unselectedByte(key);
    }

    // The filter goes out as 1 for on (the report uses 15).
    std::uint8_t onOff(const char *name) const { return controls.isOn(QString::fromLatin1(name)) ? 1 : 0; }

    // One entry into `into`; false when it cannot be read, which stops the
    // group: callers chain them with && so later entries are not looked at.
    bool number(const char *name, const ParameterEntry &entry, float &into) const
    {
        const QString key = QString::fromLatin1(name);
        const std::optional<float> value = controls.number(key, entry);
        if (!value) {
            if (failed)
                *failed = key;
            return false;
        }
        into = *value;
        return true;
    }
};

} // namespace

int SaveGroups::FirstListValue(const QString &name)
{
    return name.compare(ModbusAddress, Qt::CaseInsensitive) == 0 ? 1 : 0;
}

std::optional<int> SaveGroups::Compose(Group group, Controls &controls, CommandBuffer &buf, QString *failed)
{
    const Reader read{controls, failed};
    switch (group) {
    case Group::Relay: {
        RelaySettings s;
        if (!(read.number("P1", ParameterEntry::P1, s.P1) && read.number("P2", ParameterEntry::P2, s.P2)
              && read.number("PtIn", ParameterEntry::PtIn, s.PtIn)))
            return std::nullopt;
        s.PMOD = read.list("PMOD");
        return ComposeWriteRelaySettings(buf, s);
    }
    case Group::Counter: {
        CounterSettings s;
        s.FILT = read.onOff("FILT");
        s.MEM = read.onOff("MEM");
        s.IN = read.list("IN");
        s.CLR = read.list("CLR");
        s.SPD = read.list("SPD");
        s.DP = read.list("DP");
        if (!(read.number("DIV", ParameterEntry::DIV, s.DIV) && read.number("OFFS", ParameterEntry::OFFS, s.OFFS)))
            return std::nullopt;
        return ComposeWriteCounterSettings(buf, s);
    }
    case Group::Rs485: {
        Rs485Settings s;
        s.RS1 = read.list("RS1");
        s.RS2 = read.list("RS2");
        return ComposeWriteRs485Settings(buf, s);
    }
    case Group::Others: {
        OtherSettings s;
        s.BEP = read.onOff("BEP");
        s.LED = read.list("LED");
        s.DISP = read.list("DISP");
        return ComposeWriteOtherSettings(buf, s);
    }
    }
    return std::nullopt;
}

} // namespace norvik
