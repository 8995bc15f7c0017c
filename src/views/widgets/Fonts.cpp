#include "views/widgets/Fonts.h"

#include <QWidget>

namespace norvik {

void SetPixelFont(QWidget *widget, const QString &family, int pixels, bool bold)
{
    QFont f = widget->font();
    f.setFamily(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    widget->setFont(f);
}

} // namespace norvik
