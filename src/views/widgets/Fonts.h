#pragma once

#include <QString>

class QWidget;

namespace norvik {

// The pages give their fonts in pixels, which a form file cannot hold.
void SetPixelFont(QWidget *widget, const QString &family, int pixels, bool bold);

} // namespace norvik
