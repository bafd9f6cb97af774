#include "ui/text_fit.h"

#include <QFontMetrics>
#include <QLabel>

#include "platform/fonts.h"

namespace numvella {

namespace {
// What this function adds to a style sheet starts here; the form's own
// sheet is everything before it.
const QString kFittedMark = QStringLiteral("/* fitted */");
constexpr int kSmallestPixelSize = 9;
}  // namespace

void FitTextInLabel(QLabel *label) {
  InstallFontSubstitutions();  // measured in the face the label will be drawn in
  QString sheet = label->styleSheet();
  if (const qsizetype mark = sheet.indexOf(kFittedMark); mark >= 0) {
    sheet.truncate(mark);
    label->setStyleSheet(sheet);
  }
  label->ensurePolished();  // the style sheet's font
  QFont font = label->font();
  const int asked = font.pixelSize();
  if (asked <= 0) return;

  // As the label draws it: its alignment, wrapped, in its contents rectangle
  // (the labels here have no frame, margin or indent), with room below.
  const QRect box = label->contentsRect();
  const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
  const QRect room(box.x(), box.y(), box.width(), box.height() * 8);
  auto fits = [&](int pixels) {
    font.setPixelSize(pixels);
    return QFontMetrics(font).boundingRect(room, flags, label->text()).bottom() <= box.bottom();
  };
  int pixels = asked;
  while (pixels > kSmallestPixelSize && !fits(pixels)) --pixels;
  if (pixels != asked) label->setStyleSheet(sheet + kFittedMark + QStringLiteral("font-size:%1px;").arg(pixels));
}

}  // namespace numvella
