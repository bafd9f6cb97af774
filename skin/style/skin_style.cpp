#include "skin/style/skin_style.h"

#include <QApplication>
#include <QColor>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>
#include <cstring>

namespace numvella {

namespace {

QColor colourOf(const SkinhLook &look, SkinhRole role) {
  const SkinhRgba &c = look.colours[role];
  return QColor(c.r, c.g, c.b, c.a);
}

QColor mixed(const QColor &a, const QColor &b, qreal t) {
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                          a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

QColor withAlpha(QColor c, int alpha) {
  c.setAlpha(alpha);
  return c;
}

bool isDark(const QColor &c) { return c.lightnessF() < 0.45; }

// Hover lightens a face and pressing darkens it; dark faces take larger
// steps, or the change would not show.
QColor hovered(const QColor &c) { return isDark(c) ? c.lighter(125) : mixed(c, Qt::white, 0.45); }

QColor pressed(const QColor &c) { return isDark(c) ? c.darker(125) : c.darker(108); }

// ------------------------------------------------------------------ palette

QPalette buildPalette(const SkinhLook &look) {
  const QColor window = colourOf(look, SKINH_WINDOW);
  const QColor button = mixed(colourOf(look, SKINH_BUTTON_TOP), colourOf(look, SKINH_BUTTON_BOTTOM), 0.5);
  const QColor border = colourOf(look, SKINH_BORDER);
  const QColor disabled = colourOf(look, SKINH_DISABLED_TEXT);

  QPalette p;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, colourOf(look, SKINH_WINDOW_TEXT));
  p.setColor(QPalette::Base, colourOf(look, SKINH_BASE));
  p.setColor(QPalette::AlternateBase, mixed(colourOf(look, SKINH_BASE), window, 0.5));
  p.setColor(QPalette::Text, colourOf(look, SKINH_TEXT));
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::ButtonText, colourOf(look, SKINH_BUTTON_TEXT));
  p.setColor(QPalette::Highlight, colourOf(look, SKINH_HIGHLIGHT));
  p.setColor(QPalette::HighlightedText, colourOf(look, SKINH_HIGHLIGHTED_TEXT));
  p.setColor(QPalette::ToolTipBase, window);
  p.setColor(QPalette::ToolTipText, colourOf(look, SKINH_TEXT));
  p.setColor(QPalette::PlaceholderText, disabled);
  p.setColor(QPalette::Link, colourOf(look, SKINH_HIGHLIGHT));
  p.setColor(QPalette::LinkVisited, colourOf(look, SKINH_HIGHLIGHT).darker(130));
  p.setColor(QPalette::BrightText, colourOf(look, SKINH_HIGHLIGHTED_TEXT));
  // The 3D shades Fusion uses for frames and separators, from the button
  // face towards the border colour.
  p.setColor(QPalette::Light, button.lighter(140));
  p.setColor(QPalette::Midlight, mixed(button, button.lighter(140), 0.5));
  p.setColor(QPalette::Mid, mixed(button, border, 0.5));
  p.setColor(QPalette::Dark, border);
  p.setColor(QPalette::Shadow, border.darker(180));

  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
    p.setColor(QPalette::Disabled, role, disabled);
  p.setColor(QPalette::Disabled, QPalette::Base, window);
  p.setColor(QPalette::Disabled, QPalette::Highlight, mixed(colourOf(look, SKINH_HIGHLIGHT), window, 0.6));
  return p;
}

// -------------------------------------------------------------------- style

// A rounded rectangle whose 1 px border lies inside rect, as the edges of a
// widget are drawn: the outer edge of the stroke is the widget's edge.
QPainterPath roundedInside(const QRectF &rect, qreal radius) {
  QPainterPath path;
  const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal rr = std::max<qreal>(0, std::min({radius - 0.5, r.width() / 2, r.height() / 2}));
  path.addRoundedRect(r, rr, rr);
  return path;
}

QPainterPath roundedFill(const QRectF &rect, qreal radius) {
  QPainterPath path;
  const qreal rr = std::max<qreal>(0, std::min({radius, rect.width() / 2, rect.height() / 2}));
  path.addRoundedRect(rect, rr, rr);
  return path;
}

QLinearGradient vertical(const QRectF &r) { return QLinearGradient(r.topLeft(), r.bottomLeft()); }
QLinearGradient horizontal(const QRectF &r) { return QLinearGradient(r.topLeft(), r.topRight()); }

QBrush twoStops(QLinearGradient g, const QColor &from, const QColor &to) {
  g.setColorAt(0, from);
  g.setColorAt(1, to);
  return g;
}

// The "glass" face: a light sheen over the upper half, a sharp step at the
// middle, then the face colour; everything partly transparent so that the
// picture behind shows through.
QBrush glass(const QRectF &r, const QColor &top, const QColor &bottom) {
  QLinearGradient g = vertical(r);
  g.setColorAt(0, withAlpha(mixed(top, Qt::white, 0.7), 220));
  g.setColorAt(0.46, withAlpha(top, 170));
  g.setColorAt(0.5, withAlpha(bottom, 145));
  g.setColorAt(1, withAlpha(bottom, 195));
  return g;
}

// Fusion with the skin drawn over it: buttons, edit boxes, scroll bars, tool
// tips and the check box and radio button indicators.
class SkinStyle : public QProxyStyle {
 public:
  SkinStyle(QStyle *base, const SkinhLook &look) : QProxyStyle(base), look_(look) {}

  // The style reads the look as it draws: the caller repaints.
  void setLook(const SkinhLook &look) { look_ = look; }

  using QProxyStyle::polish;
  void polish(QWidget *widget) override {
    QProxyStyle::polish(widget);
    // Edit boxes show the pointer over them by their border.
    if (qobject_cast<QLineEdit *>(widget) || isTextEdit(widget)) widget->setAttribute(Qt::WA_Hover, true);
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override {
    switch (element) {
      case PE_IndicatorCheckBox:
      case PE_IndicatorRadioButton: drawIndicator(element == PE_IndicatorRadioButton, option, painter); return;
      case PE_PanelButtonCommand: drawButtonFace(option, painter, widget); return;
      case PE_FrameDefaultButton: return;  // the default button shows by its border colour
      case PE_PanelLineEdit: drawEditFace(option, painter, look_.radius, true); return;
      case PE_FrameLineEdit: return;  // part of the face
      case PE_Frame:
        if (isTextEdit(widget)) {
          drawEditFace(option, painter, editRadius(), false);
          return;
        }
        break;
      case PE_PanelTipLabel: {
        painter->save();
        painter->fillRect(option->rect, colour(SKINH_WINDOW));
        painter->setPen(colour(SKINH_BORDER));
        painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
        return;
      }
      default: break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }

  void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                   const QWidget *widget) const override {
    switch (element) {
      case CE_ScrollBarSlider: drawScrollHandle(option, painter); return;
      case CE_ScrollBarAddLine:
      case CE_ScrollBarSubLine:
      case CE_ScrollBarAddPage:
      case CE_ScrollBarSubPage: return;  // no arrows; the trough is drawn as a whole
      case CE_PushButtonLabel:
        if (auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
          // The caption in the skin's colour, pushed down a pixel with the face.
          QStyleOptionButton o(*button);
          const bool down = o.state & (State_Sunken | State_On);
          o.palette.setColor(QPalette::ButtonText,
                             o.state & State_Enabled ? colour(SKINH_BUTTON_TEXT) : colour(SKINH_DISABLED_TEXT));
          if (down) o.rect.translate(0, 1);
          o.state &= ~(State_Sunken | State_On);  // no second shift from Fusion
          QProxyStyle::drawControl(element, &o, painter, widget);
          return;
        }
        break;
      default: break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                          const QWidget *widget) const override {
    if (control == CC_ScrollBar) {
      if (auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
        drawScrollBar(bar, painter, widget);
        return;
      }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
  }

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                       const QWidget *widget) const override {
    if (control == CC_ScrollBar) {
      if (auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option)) return scrollBarPart(bar, sub);
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
  }

  QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override {
    switch (element) {
      case SE_LineEditContents:
        // 1 px border, then 1 px above and below and 4 px at the sides.
        return option->rect.adjusted(5, 2, -5, -2);
      case SE_PushButtonContents: return option->rect.adjusted(2, 3, -2, -3);
      case SE_PushButtonFocusRect: return option->rect.adjusted(2, 2, -2, -2);
      default: return QProxyStyle::subElementRect(element, option, widget);
    }
  }

  int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override {
    switch (metric) {
      case PM_ScrollBarExtent: return 12;
      case PM_ScrollBarSliderMin: return 24;
      case PM_ButtonShiftHorizontal:
      case PM_ButtonShiftVertical: return 0;  // the caption's shift is drawn with the label
      case PM_DefaultFrameWidth:
        // A text edit's 1 px border and 1 px of padding inside it, which
        // keeps the text area's corners inside the rounded frame.
        if (isTextEdit(widget)) return 2;
        break;
      case PM_ToolTipLabelFrameWidth: return 3;
      default: break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

  QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                         const QWidget *widget) const override {
    if (type == CT_PushButton) {
      // The caption plus the border and 1 px (sides) or 2 px (top and
      // bottom) of padding: the program's buttons are sized for their
      // captions.  A message box's buttons are at least 64 px across.
      QSize size = contents + QSize(4, 6);
      if (widget && widget->window() && widget->window()->inherits("QMessageBox"))
        size.setWidth(std::max(size.width(), 68));
      return size;
    }
    return QProxyStyle::sizeFromContents(type, option, contents, widget);
  }

  int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                QStyleHintReturn *returnData) const override {
    if (hint == SH_ScrollBar_Transient) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }

 private:
  QColor colour(SkinhRole role) const { return colourOf(look_, role); }

  static bool isTextEdit(const QWidget *widget) {
    return widget && (widget->inherits("QPlainTextEdit") || widget->inherits("QTextEdit"));
  }

  // Square corners of the text area would poke through a large rounded
  // frame, so multi-line edits keep a small radius.
  int editRadius() const { return std::min(look_.radius, 4); }

  void drawButtonFace(const QStyleOption *option, QPainter *p, const QWidget *) const {
    const bool aero = (look_.aero != 0);
    const bool enabled = option->state & State_Enabled;
    const bool down = option->state & (State_Sunken | State_On);
    const bool hover = option->state & State_MouseOver;
    bool isDefault = false;
    if (auto *button = qstyleoption_cast<const QStyleOptionButton *>(option))
      isDefault = button->features & QStyleOptionButton::DefaultButton;

    const QColor top = colour(SKINH_BUTTON_TOP);
    const QColor bottom = colour(SKINH_BUTTON_BOTTOM);
    const QColor border = colour(SKINH_BORDER);
    const QColor highlight = colour(SKINH_HIGHLIGHT);
    const QColor window = colour(SKINH_WINDOW);
    const QRectF r = option->rect;

    QBrush face;
    QColor edge = aero ? withAlpha(border, 200) : border;
    // Glass catches the light along its top edge.
    QColor topEdge = aero ? withAlpha(mixed(border, Qt::white, 0.6), 220) : border;
    if (!enabled) {
      face = aero ? withAlpha(window, 215) : mixed(window, bottom, 0.4);
      edge = topEdge = mixed(border, window, 0.5);
    } else if (down) {
      // Pressed turns the gradient upside down, as if the face were pushed in.
      face = aero ? glass(r, pressed(bottom), pressed(top)) : twoStops(vertical(r), pressed(bottom), pressed(top));
      edge = topEdge = highlight;
    } else if (hover) {
      face = aero ? glass(r, hovered(top), hovered(bottom)) : twoStops(vertical(r), hovered(top), hovered(bottom));
      edge = topEdge = highlight;
    } else {
      face = aero ? glass(r, top, bottom) : twoStops(vertical(r), top, bottom);
      if (isDefault) edge = topEdge = highlight;
    }

    const qreal radius = look_.radius;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(Qt::NoPen);
    p->setBrush(face);
    p->drawPath(roundedFill(r, radius));
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(edge, 1));
    const QPainterPath outline = roundedInside(r, radius);
    p->drawPath(outline);
    if (topEdge != edge) {
      p->setClipRect(QRectF(r.left(), r.top(), r.width(), std::max<qreal>(1, radius)));
      p->setPen(QPen(topEdge, 1));
      p->drawPath(outline);
    }
    p->restore();
  }

  void drawEditFace(const QStyleOption *option, QPainter *p, int radius, bool fill) const {
    const bool aero = (look_.aero != 0);
    const bool enabled = option->state & State_Enabled;
    const bool active = option->state & (State_HasFocus | State_MouseOver);
    const QColor base = colour(SKINH_BASE);
    const QColor window = colour(SKINH_WINDOW);
    const QColor border = colour(SKINH_BORDER);
    const QRectF r = option->rect;

    QBrush face;
    QColor edge;
    if (!enabled) {
      face = aero ? withAlpha(window, 170) : window;
      edge = mixed(border, window, 0.5);
    } else {
      face = aero ? twoStops(vertical(r), withAlpha(base, 225), withAlpha(base, 175)) : QBrush(base);
      edge = active ? colour(SKINH_HIGHLIGHT) : border;
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    if (fill) {
      p->setPen(Qt::NoPen);
      p->setBrush(face);
      p->drawPath(roundedFill(r, radius));
    }
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(edge, 1));
    p->drawPath(roundedInside(r, radius));
    p->restore();
  }

  // Groove over the whole bar, no arrow buttons, the handle where Qt puts it.
  QRect scrollBarPart(const QStyleOptionSlider *bar, SubControl sub) const {
    const QRect r = bar->rect;
    const bool vertical = bar->orientation == Qt::Vertical;
    const int length = vertical ? r.height() : r.width();
    int handle = length;
    if (bar->maximum != bar->minimum) {
      const qint64 range = qint64(bar->maximum) - bar->minimum;
      handle = int(qint64(bar->pageStep) * length / (range + bar->pageStep));
      handle = std::clamp(handle, std::min(24, length), length);
    }
    const int start =
        sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - handle, bar->upsideDown);
    QRect slider =
        vertical ? QRect(r.x(), r.y() + start, r.width(), handle) : QRect(r.x() + start, r.y(), handle, r.height());
    switch (sub) {
      case SC_ScrollBarGroove: return r;
      case SC_ScrollBarSlider: return slider;
      case SC_ScrollBarSubPage:
        return vertical ? QRect(r.x(), r.y(), r.width(), start) : QRect(r.x(), r.y(), start, r.height());
      case SC_ScrollBarAddPage:
        return vertical ? QRect(r.x(), slider.bottom() + 1, r.width(), r.bottom() - slider.bottom())
                        : QRect(slider.right() + 1, r.y(), r.right() - slider.right(), r.height());
      default: return {};
    }
  }

  void drawScrollBar(const QStyleOptionSlider *bar, QPainter *p, const QWidget *) const {
    const QColor trough = mixed(colour(SKINH_WINDOW), colour(SKINH_BORDER), 0.18);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(Qt::NoPen);
    p->setBrush((look_.aero != 0) ? withAlpha(trough, 140) : trough);
    p->drawPath(roundedFill(bar->rect, 6));
    p->restore();
    if (bar->maximum == bar->minimum && !(bar->state & State_Enabled)) return;
    QStyleOptionSlider handle(*bar);
    handle.rect = scrollBarPart(bar, SC_ScrollBarSlider);
    if (!(bar->activeSubControls & SC_ScrollBarSlider)) handle.state &= ~State_MouseOver;
    drawScrollHandle(&handle, p);
  }

  void drawScrollHandle(const QStyleOption *option, QPainter *p) const {
    const QRectF r = QRectF(option->rect).adjusted(1, 1, -1, -1);
    if (r.isEmpty()) return;
    const QColor top = colour(SKINH_BUTTON_TOP);
    const QColor bottom = colour(SKINH_BUTTON_BOTTOM);
    QBrush face;
    if (option->state & State_MouseOver && option->state & State_Enabled)
      face = mixed(mixed(top, bottom, 0.5), colour(SKINH_HIGHLIGHT), 0.3);
    else if (auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
             bar && bar->orientation == Qt::Horizontal)
      face = twoStops(vertical(r), top, bottom);  // lit across its short side
    else
      face = twoStops(horizontal(r), top, bottom);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(Qt::NoPen);
    p->setBrush(face);
    p->drawPath(roundedFill(r, 5));
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(colour(SKINH_BORDER), 1));
    p->drawPath(roundedInside(r, 5));
    p->restore();
  }

  void drawIndicator(bool radio, const QStyleOption *option, QPainter *p) const {
    const bool enabled = option->state & State_Enabled;
    const bool on = option->state & State_On;
    const bool partial = option->state & State_NoChange;
    const bool hover = enabled && (option->state & State_MouseOver);
    const bool down = enabled && (option->state & State_Sunken);
    const bool aero = (look_.aero != 0);

    // A square indicator, centred, whatever shape the rectangle has.
    const int side = std::min(option->rect.width(), option->rect.height()) - 1;
    const QRectF box(option->rect.x() + (option->rect.width() - side) / 2.0 + 0.5,
                     option->rect.y() + (option->rect.height() - side) / 2.0 + 0.5, side - 1, side - 1);

    const QColor highlight = colour(SKINH_HIGHLIGHT);
    const QColor base = colour(SKINH_BASE);
    QColor top, bottom, edge, mark;
    if (!enabled) {
      top = bottom = colour(SKINH_WINDOW);
      edge = mixed(colour(SKINH_BORDER), colour(SKINH_WINDOW), 0.5);
      mark = colour(SKINH_DISABLED_TEXT);
    } else if (on || partial) {
      top = highlight.lighter(112);
      bottom = highlight;
      edge = highlight.darker(125);
      mark = colour(SKINH_HIGHLIGHTED_TEXT);
    } else {
      top = base;
      bottom = mixed(base, colour(SKINH_BUTTON_BOTTOM), 0.6);
      edge = hover ? highlight : colour(SKINH_BORDER);
      mark = colour(SKINH_TEXT);
    }
    if (down) {
      top = pressed(top);
      bottom = pressed(bottom);
    }
    if (aero && enabled && !(on || partial)) {
      top = withAlpha(top, 200);
      bottom = withAlpha(bottom, 150);
    }

    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p->setBrush(fill);
    p->setPen(QPen(edge, 1));
    const qreal radius = std::clamp(look_.radius / 2.0, 2.0, 4.0);
    if (radio)
      p->drawEllipse(box);
    else
      p->drawRoundedRect(box, radius, radius);

    if (radio && on) {
      const qreal r = box.width() * 0.2;
      p->setPen(Qt::NoPen);
      p->setBrush(mark);
      p->drawEllipse(box.center(), r, r);
    } else if (!radio && partial) {
      const qreal h = std::max(2.0, box.height() * 0.16);
      p->setPen(Qt::NoPen);
      p->setBrush(mark);
      p->drawRect(QRectF(box.left() + box.width() * 0.25, box.center().y() - h / 2, box.width() * 0.5, h));
    } else if (!radio && on) {
      QPainterPath tick;
      tick.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
      tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.72);
      tick.lineTo(box.left() + box.width() * 0.77, box.top() + box.height() * 0.30);
      p->setBrush(Qt::NoBrush);
      p->setPen(QPen(mark, std::max(1.5, box.width() * 0.14), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p->drawPath(tick);
    }
    p->restore();
  }

  SkinhLook look_;
};

// The style this program installed.  QApplication owns it and may delete it
// (when something installs another style); the guard then reads null and the
// next look installs a fresh one.
QPointer<SkinStyle> &installedStyle() {
  static QPointer<SkinStyle> style;
  return style;
}

}  // namespace

bool ApplySkinLook(const SkinhLook &look) {
  if (!SkinhLookReadable(&look) || qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr) return false;
  QPointer<SkinStyle> &style = installedStyle();
  if (style.isNull()) {
    QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    if (fusion == nullptr) return false;
    style = new SkinStyle(fusion, look);
    QApplication::setStyle(style);  // the application takes ownership
  } else {
    style->setLook(look);
  }
  // The palette after the style: installing a style resets it.  A new
  // palette repaints every widget; a look that differs only in what the
  // style draws (corner radius, glass) needs the repaint asked for.
  const QPalette palette = buildPalette(look);
  if (palette == QApplication::palette()) {
    for (QWidget *window : QApplication::topLevelWidgets()) window->update();
  }
  QApplication::setPalette(palette);
  return true;
}

}  // namespace numvella
