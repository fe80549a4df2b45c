/*
 * Builds QFonts from the console's two font descriptions and writes a QFont back into the stored
 * record. paneQFont hands a user's stored font to fontFromStored and builds the rest from face and
 * size. Both turn to fixedPitchFallback when the face is not installed, so a pane still gets a
 * fixed-pitch font where one exists.
 */
#include "pane_fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace rqvel {
namespace {

// The stored record measures heights in pixels of a 96 dpi screen.
constexpr double kStoredDpi = 96.0;
constexpr uint8_t kFixedPitch = 1;

// The system's fixed-pitch font, or the first installed fixed-pitch family where the system's
// choice is only an alias the font database does not resolve (Qt's offscreen platform).
QString fixedPitchFamily() {
  const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (QFontInfo(system).fixedPitch()) return system.family();
  for (const QString& family : QFontDatabase::families())
    if (QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family)) return family;
  return system.family();
}

QFont fixedPitchFallback(double pointSize, bool bold, bool italic) {
  // Looked up once and kept, since the search may go through all installed families; fonts
  // installed later are not seen.
  static const QString family = fixedPitchFamily();
  QFont font(family);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

}  // namespace

QFont paneQFont(const PaneFont& font) {
  if (font.fromUserLogFont) return fontFromStored(font.logFont);
  const QString face = QString::fromLatin1(font.face.data(), static_cast<qsizetype>(font.face.size()));
  if (!QFontDatabase::hasFamily(face)) return fixedPitchFallback(font.pointSize, font.bold, font.italic);
  QFont q(face);
  q.setPointSize(font.pointSize);
  q.setBold(font.bold);
  q.setItalic(font.italic);
  return q;
}

QFont fontFromStored(const StoredLogFont& stored) {
  const QString face = QString::fromLatin1(stored.faceName, static_cast<qsizetype>(strnlen(stored.faceName, sizeof stored.faceName)));
  // The sign of the height is dropped: -16 gives 16 * 72 / 96 = 12 points. A height of zero also
  // becomes 12 points.
  const double points = stored.height == 0 ? 12.0 : std::abs(stored.height) * 72.0 / kStoredDpi;
  const bool bold = stored.weight >= 600;
  if (face.isEmpty() || !QFontDatabase::hasFamily(face)) return fixedPitchFallback(points, bold, stored.italic != 0);
  QFont font(face);
  font.setPointSizeF(points);
  if (stored.weight > 0) font.setWeight(static_cast<QFont::Weight>(std::clamp<int>(stored.weight, 100, 900)));
  font.setItalic(stored.italic != 0);
  font.setUnderline(stored.underline != 0);
  font.setStrikeOut(stored.strikeOut != 0);
  return font;
}

StoredLogFont storedFromFont(const QFont& font) {
  StoredLogFont stored{};
  // A font set in pixels reports a point size of -1, so its pixel size is converted instead.
  const double points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72.0 / kStoredDpi;
  // Whole pixels only: 10 points is 13.33 pixels and is stored as -13, which reads back as 9.75
  // points.
  stored.height = -static_cast<int32_t>(std::lround(points * kStoredDpi / 72.0));
  stored.weight = static_cast<int32_t>(font.weight());
  stored.italic = font.italic() ? 1 : 0;
  stored.underline = font.underline() ? 1 : 0;
  stored.strikeOut = font.strikeOut() ? 1 : 0;
  stored.pitchAndFamily = font.fixedPitch() ? kFixedPitch : 0;
  // Leaves at least one byte of the zeroed array as the terminator after a long name.
  const QByteArray face = font.family().toLatin1().left(static_cast<qsizetype>(sizeof stored.faceName) - 1);
  std::memcpy(stored.faceName, face.constData(), static_cast<size_t>(face.size()));
  return stored;
}

}  // namespace rqvel
