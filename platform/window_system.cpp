#include "platform/window_system.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "platform/fonts.h"

namespace numvella {

FormWindow::FormWindow(WindowSystem &system, QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), system_(system) {}

void FormWindow::escapePressed() { system_.destroyNow(this); }
void FormWindow::closeRequested() { system_.destroyNow(this); }

void FormWindow::keyPressEvent(QKeyEvent *event) {
  if (escCloses && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    escapePressed();
    return;
  }
  QWidget::keyPressEvent(event);
}

void FormWindow::closeEvent(QCloseEvent *event) {
  // The window layer decides what closing means; Qt only hears about it.
  event->ignore();
  if (system_.isLoaded(this)) closeRequested();
}

void FormWindow::paintEvent(QPaintEvent *event) {
  if (backgroundPicture.isEmpty()) {
    QWidget::paintEvent(event);
    return;
  }
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = size() * ratio;
  if (scaledBackground_.size() != pixels) {
    // Through QImage: a QPixmap loaded from a file would also stay in the
    // pixmap cache, keeping the picture in memory twice.
    QString file = backgroundPicture;
    const QString doubled = QString(file).replace(QLatin1String(".png"), QLatin1String("@2x.png"));
    if (ratio > 1 && QFile::exists(doubled)) file = doubled;  // sharp on high-DPI screens
    scaledBackground_ =
        QPixmap::fromImage(QImage(file).scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    scaledBackground_.setDevicePixelRatio(ratio);
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, scaledBackground_);
}

WindowSystem::WindowSystem() {
  onProgramEnd = [] { QCoreApplication::exit(0); };
}

WindowSystem::~WindowSystem() {
  for (auto &entry : loaded_) delete entry.window.data();
}

QString WindowSystem::nameOf(const FormWindow *window) const {
  for (auto it = loaded_.cbegin(); it != loaded_.cend(); ++it)
    if (it->window == window) return it.key();
  return {};
}

FormWindow *WindowSystem::find(const QString &name) const {
  auto it = loaded_.constFind(name);
  return it == loaded_.cend() ? nullptr : it->window.data();
}

bool WindowSystem::isLoaded(const FormWindow *window) const { return !nameOf(window).isEmpty(); }

void WindowSystem::centre(QWidget *window, QSize outerSize) {
  const QScreen *screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect s = screen->geometry();
  QPoint corner(s.x() + (s.width() - outerSize.width()) / 2, s.y() + (s.height() - outerSize.height()) / 2);
  // A window larger than the screen (a small screen, a large scale factor)
  // would start above and left of it, its title bar and buttons out of
  // reach: its top-left corner is kept inside the area windows may use.
  const QRect available = screen->availableGeometry();
  corner.setX(std::clamp(corner.x(), available.left(), available.right()));
  corner.setY(std::clamp(corner.y(), available.top(), available.bottom()));
  window->move(corner);
}

void WindowSystem::activate(const QString &name) {
  FormWindow *existing = find(name);
  if (!existing) return;
  if (existing->isMinimized())
    existing->showNormal();
  else
    existing->activateWindow();
}

FormWindow *WindowSystem::load(const QString &name, const Factory &create) {
  if (find(name)) {
    activate(name);
    return nullptr;
  }
  QCoreApplication::processEvents();

  FormWindow *window = create();
  window->setObjectName(name);
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  loaded_.insert(name, Loaded{window, {}, nullptr});
  const bool show = window->storedVisible;
  window->created();
  if (show && isLoaded(window)) {
    window->show();
    window->raise();
    window->activateWindow();
    // Nothing has been measured or drawn in it yet: its first paint comes
    // from the event loop, after this.
    InstallFontSubstitutions();
    window->shown();
  }
  if (isLoaded(window)) emit windowLoaded(name);
  return window;
}

void WindowSystem::loadModal(const QString &name, const Factory &create) {
  if (find(name)) {
    activate(name);
    return;
  }
  // Disable the others first, so that the window's created event already
  // runs with the rest of the program locked, and input queued before the
  // load (a second quick click) finds them disabled.
  QList<Disabled> disabled;
  for (auto &entry : loaded_)
    if (entry.window && entry.window->isEnabled()) {
      disabled.append(Disabled{entry.window.data(), entry.window->focusWidget()});
      entry.window->setEnabled(false);
    }
  FormWindow *window = load(name, [&] {
    FormWindow *w = create();
    w->setWindowModality(Qt::ApplicationModal);
    return w;
  });
  if (!window || !isLoaded(window)) {
    reenable(disabled);
    return;
  }
  loaded_[name].disabledByModal = disabled;
  QEventLoop loop;
  loaded_[name].waiting = &loop;
  loop.exec(QEventLoop::DialogExec);
  // The loop may also have ended because the whole program is quitting; the
  // window must not keep a pointer to this frame.
  auto it = loaded_.find(name);
  if (it != loaded_.end() && it->waiting == &loop) it->waiting = nullptr;
}

void WindowSystem::reenable(const QList<Disabled> &windows) {
  for (const Disabled &d : windows) {
    if (!d.window) continue;
    d.window->setEnabled(true);
    if (d.focus && d.focus->isEnabled() && d.window->isAncestorOf(d.focus)) d.focus->setFocus(Qt::OtherFocusReason);
  }
}

void WindowSystem::retire(FormWindow *window) {
  window->setEnabled(false);
  window->hide();
}

void WindowSystem::destroyLater(FormWindow *window) {
  if (!isLoaded(window)) return;
  retire(window);
  QPointer<FormWindow> guard(window);
  QTimer::singleShot(0, this, [this, guard] {
    if (guard) destroyNow(guard.data());
  });
}

void WindowSystem::destroyNow(FormWindow *window) {
  const QString name = nameOf(window);
  if (name.isEmpty()) return;
  window->destroying();
  Loaded entry = loaded_.take(name);
  retire(window);
  reenable(entry.disabledByModal);
  // The window may be in the middle of one of its own event handlers.
  window->deleteLater();
  if (entry.waiting) entry.waiting->exit(0);
  emit windowDestroyed(name);
  if (loaded_.isEmpty() && !ended_) {
    ended_ = true;
    if (onProgramEnd) onProgramEnd();
  }
}

void WindowSystem::messageBox(const QString &text, const QString &caption) {
  InstallFontSubstitutions();
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  // The player goes on where they were: the window behind the box gets the
  // focus back on the control that had it.
  const QPointer<QWidget> focus = QApplication::focusWidget();
  emit messageBoxOpening(text);
  box.exec();
  if (focus && focus->isVisible() && focus->isEnabled()) {
    focus->activateWindow();
    focus->setFocus(Qt::ActiveWindowFocusReason);
  }
}

}  // namespace numvella
