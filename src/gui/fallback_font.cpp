#include "gui/fallback_font.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace qendral {

QString stand_in_for_face(const QString& face, const QString& folder)
{
    if (QFontDatabase::hasFamily(face))
        return {};
    QString stand_in;
    const QDir dir(folder);
    // In name order, so the family chosen does not depend on the order the folder lists them.
    for (const QString& name : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(name));
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (stand_in.isEmpty() && !families.isEmpty())
            stand_in = families.first();
    }
    if (!stand_in.isEmpty())
        QFont::insertSubstitution(face, stand_in);
    return stand_in;
}

} // namespace qendral
