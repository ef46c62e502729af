#include "platform/qt/deferred_icon_style.h"

#include <QApplication>
#include <QIconEngine>
#include <QPointer>
#include <QStyleFactory>
#include <QWidget>
#include <optional>

namespace platform {
namespace {

// An icon that asks the style for its image the first time anything wants to
// know what it looks like, and from then on is that icon.
class DeferredStandardIcon : public QIconEngine {
 public:
  // The widget is only watched (a guarded pointer needs one it may change) and
  // handed back to the style as the const one it was given.
  DeferredStandardIcon(QStyle* style, QStyle::StandardPixmap which, const QWidget* widget)
      : style_(style), widget_(const_cast<QWidget*>(widget)), which_(which) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    return icon().pixmap(size, scale, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return icon().availableSizes(mode, state);
  }
  QString iconName() override { return icon().name(); }
  bool isNull() override { return icon().isNull(); }
  QIconEngine* clone() const override { return new DeferredStandardIcon(*this); }

 private:
  const QIcon& icon() {
    if (!icon_) icon_ = style_ ? style_->standardIcon(which_, nullptr, widget_.data()) : QIcon();
    return *icon_;
  }

  QPointer<QStyle> style_;
  QPointer<QWidget> widget_;
  QStyle::StandardPixmap which_;
  std::optional<QIcon> icon_;
};

}  // namespace

DeferredIconStyle::DeferredIconStyle(QStyle* base) : QProxyStyle(base) {}

QIcon DeferredIconStyle::standardIcon(StandardPixmap which, const QStyleOption* option,
                                      const QWidget* widget) const {
  if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton) {
    return QIcon(new DeferredStandardIcon(baseStyle(), which, widget));
  }
  return QProxyStyle::standardIcon(which, option, widget);
}

void install_deferred_icon_style() {
  // A new instance of the style in use by name, as the application owns (and
  // deletes, once replaced) the one it made.
  QStyle* base = QStyleFactory::create(QApplication::style()->name());
  QApplication::setStyle(new DeferredIconStyle(base));
}

}  // namespace platform
