// The application's style with the menu bar's overflow arrow looked up only when
// it is drawn. A menu bar asks the style for that icon as it is made, and the
// first icon asked for brings the icon theme and every image format plugin in:
// milliseconds on the thread that is starting the page, for an arrow that shows
// only when the menus do not fit the window. Everything else is the style's own.
#pragma once

#include <QProxyStyle>

namespace platform {

class DeferredIconStyle : public QProxyStyle {
 public:
  // Over `base`, which it takes.
  explicit DeferredIconStyle(QStyle* base);

  QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;
};

// Makes a DeferredIconStyle over a new instance of the application's current
// style (the one -style, QT_STYLE_OVERRIDE or the desktop picked) the
// application's style. Called once the application object exists, before any
// widget is made.
void install_deferred_icon_style();

}  // namespace platform
