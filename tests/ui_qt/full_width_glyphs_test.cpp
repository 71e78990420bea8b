// The log's and the message boxes' texts carry full-width punctuation ("Failed to open file！").
// On a machine without a font that has it, Qt draws an empty box for each such character, and
// nothing else notices; fonts-wqy-microhei is what the package depends on for them.

#include <QGlyphRun>
#include <QRawFont>
#include <QString>
#include <QTextLayout>

#include <gtest/gtest.h>

#include "ui/qt/dialog_template.h"
#include "ui/qt/font_base_units.h"

namespace halvane {
namespace {

TEST(FullWidthGlyphsTest, DialogFontOrItsFallbackDrawsEachCharacter) {
  const QFont font = DialogFont(MainDialogTemplate().pointSize);
  for (const char32_t character : {U'：', U'！', U'，'}) {
    const QString text = QString::fromUcs4(&character, 1);
    // Laid out as a label or the log list draws it, so Qt's font fallback has its say and the
    // run names the font that is actually drawn with.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    ASSERT_EQ(runs.size(), 1) << text.toStdString();
    const QRawFont used = runs.front().rawFont();
    const QList<quint32> glyphs = runs.front().glyphIndexes();
    ASSERT_EQ(glyphs.size(), 1) << text.toStdString();
    EXPECT_TRUE(used.supportsCharacter(character) && glyphs.front() != 0)
        << text.toStdString() << " (U+" << std::hex << std::uppercase
        << static_cast<unsigned>(character) << ") is drawn as a box with "
        << used.familyName().toStdString()
        << "; no installed font has it (install fonts-wqy-microhei)";
  }
}

}  // namespace
}  // namespace halvane
