// The stand-in face: loaded and put in place only where the face asked for is missing.
#include "gui/fallback_font.h"

#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using qendral::stand_in_for_face;

// A folder like the installation's fonts folder: the files named, copied from the test font.
QString font_folder(const QTemporaryDir& dir, const QStringList& fonts, const QStringList& junk = {})
{
    for (const QString& name : fonts)
        EXPECT_TRUE(QFile::copy(QStringLiteral(QENDRAL_TEST_FONT_FILE), dir.filePath(name)));
    for (const QString& name : junk) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("not a font\n"));
    }
    return dir.path();
}

TEST(StandInFace, TakesThePlaceOfAMissingFaceWhereverItIsAskedFor)
{
    const QString missing = QStringLiteral("Qendral Missing Face");
    ASSERT_FALSE(QFontDatabase::hasFamily(missing));
    QTemporaryDir dir;
    // A file that is no font comes first by name and is passed over.
    const QString folder = font_folder(dir, {QStringLiteral("mono.ttf")}, {QStringLiteral("a-broken.ttf")});

    EXPECT_EQ("Liberation Mono", stand_in_for_face(missing, folder).toStdString());
    EXPECT_EQ("Liberation Mono", QFontInfo(QFont(missing)).family().toStdString());
}

TEST(StandInFace, LeavesAFaceTheSystemHasAlone)
{
    const QString present = QFontDatabase::families().value(0);
    ASSERT_FALSE(present.isEmpty());
    QTemporaryDir dir;
    const QString folder = font_folder(dir, {QStringLiteral("mono.ttf")});

    EXPECT_EQ("", stand_in_for_face(present, folder).toStdString());
    EXPECT_TRUE(QFont::substitutes(present).isEmpty());
}

TEST(StandInFace, PutsNothingInPlaceWhenTheFolderHoldsNoFont)
{
    const QString missing = QStringLiteral("Qendral Other Missing Face");
    QTemporaryDir empty, junk;
    for (const QString& folder : {empty.path(), font_folder(junk, {}, {QStringLiteral("broken.ttf")}),
                                  empty.filePath(QStringLiteral("no-such-folder"))}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_EQ("", stand_in_for_face(missing, folder).toStdString());
        EXPECT_TRUE(QFont::substitutes(missing).isEmpty());
    }
}

} // namespace
