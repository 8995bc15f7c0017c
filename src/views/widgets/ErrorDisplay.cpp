/*
 * Catches what a callback throws and shows its message, punctuated, in an error box.
 */
#include "views/widgets/ErrorDisplay.h"

#include "views/widgets/MessageBox.h"

#include <exception>

namespace norvik {

QString WithFullStop(const QString &text)
{
    // "!" and ")" sort before ".", so such endings stay as they are.
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        return text + QLatin1Char('.');
    return text;
}

void ShowError(const QString &text, QWidget *parent)
{
    MessageBox::error(parent, ApplicationTitle, WithFullStop(text));
}

void RunGuarded(const std::function<void()> &fn, QWidget *parent)
{
    try {
        fn();
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), parent);
    } catch (...) {
        // A non-standard exception carries no readable message, so the text stays empty.
        ShowError(QString(), parent);
    }
}

} // namespace norvik
