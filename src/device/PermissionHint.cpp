/*
 * Words the advice for a counter node that the system refuses to open. HelpfulGroup looks at the
 * node's owner and mode, and its result suits the group argument of the two text builders. An
 * empty group makes both leave out the sentence about joining one.
 */
#include "device/PermissionHint.h"

#include "device/DeviceText.h"

#include <QFileInfo>

namespace norvik {

QString PermissionHint::ToolTip(int language, const QString &node, const QString &group)
{
    // Any value other than 2 gets the Polish text.
    if (language == 2) {
        // One arg() call fills both places, so a "%2" inside the node path is not taken for a
        // placeholder.
        QString text = QStringLiteral("The counter is plugged in, but this user may not open %1.\nInstall the udev "
                                      "rule shipped with the program (%2 in /usr/lib/udev/rules.d),\nthen unplug "
                                      "the counter and plug it in again.")
                           .arg(node, UdevRule);
        if (!group.isEmpty())
            text += QStringLiteral("\nOr join the group \"%1\" that owns the node, and log in again.").arg(group);
        return text;
    }
    QString text = QStringLiteral("Licznik jest podłączony, ale ten użytkownik nie ma uprawnień do otwarcia %1.\n"
                                  "Zainstaluj regułę udev dostarczaną z programem (%2 w /usr/lib/udev/rules.d),\n"
                                  "a potem odłącz licznik i podłącz go ponownie.")
                       .arg(node, UdevRule);
    if (!group.isEmpty())
        text += QStringLiteral("\nMożesz też dołączyć do grupy \"%1\", do której należy to urządzenie, i zalogować się "
                               "ponownie.")
                    .arg(group);
    return text;
}

QString PermissionHint::ConsoleLine(const QString &node, const QString &group)
{
    QString line = QStringLiteral("norvik-pc: no permission to open the counter at %1: install the udev rule %2 "
                                  "and replug the counter")
                       .arg(EscapedDeviceText(node), UdevRule);
    if (!group.isEmpty())
        line += QStringLiteral(", or join the group \"%1\"").arg(EscapedDeviceText(group));
    return line;
}

QString PermissionHint::HelpfulGroup(const QString &node)
{
    const QFileInfo info(node);
    if (!info.exists())
        return {};
    const auto groupRw = QFileDevice::ReadGroup | QFileDevice::WriteGroup;
    // Both bits must be set: mode 0660 passes, 0640 does not, since a member could still not
    // write. Group ID 0 is root's.
    if ((info.permissions() & groupRw) != groupRw || info.groupId() == 0)
        return {};
    return info.group();
}

} // namespace norvik
