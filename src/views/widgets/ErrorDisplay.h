#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace norvik {

// The application's title: the caption of its error boxes.
inline const QString ApplicationTitle = QStringLiteral("NORVIK-PC");

// The application's error display: a message box titled with the
// application's name, an error icon and OK. A full stop is added when the text
// ends in a character that sorts after "." (a letter, a digit, "?").
void ShowError(const QString &text, QWidget *parent = nullptr);
QString WithFullStop(const QString &text);

// Runs fn; an error escaping it is shown by the error display and the program
// runs on. Used by every event handler that can fail.
void RunGuarded(const std::function<void()> &fn, QWidget *parent = nullptr);

} // namespace norvik
