/*
 * Translates the named text sizes into pixels and into printable names.
 */
#include "ui/theme/font-size.h"

int pixelSize(FontSize size)
{
    switch (size) {
    case FontSize::regular:
        return 15;
    case FontSize::l:
        return 18;
    case FontSize::sl:
        return 14;
    case FontSize::small:
        return 13;
    case FontSize::xSmall:
        return 12;
    case FontSize::extraSmallText:
        return 10;
    }
    // Reached only by a value outside the enum.
    return 15;
}

QString toString(FontSize size)
{
    // Indexed by the enum's value, so the order must match its declaration.
    static const char *names[] = {"regular", "l", "sl", "small", "xSmall", "extraSmallText"};
    return QStringLiteral("FontSize.") + QLatin1String(names[int(size)]);
}
