// The application's style looks the menu bar's overflow arrow up only when it is
// drawn, and draws it as the style it stands over would; it stands over the style
// the application picked, and everything else is that style's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <memory>

#include "gui/window_fixture.h"
#include "platform/qt/deferred_icon_style.h"

namespace {

// Fusion, counting how often its overflow arrow is asked for.
class CountingStyle : public QProxyStyle {
 public:
  CountingStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
  QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                     const QWidget* widget) const override {
    if (which == SP_ToolBarHorizontalExtensionButton) ++asked;
    return QProxyStyle::standardIcon(which, option, widget);
  }
  mutable int asked = 0;
};

QImage image_of(const QIcon& icon) { return icon.pixmap(QSize(16, 16)).toImage(); }

TEST(DeferredIconStyle, TheOverflowArrowIsLookedUpWhenDrawnAndLooksAsTheStyleDrawsIt) {
  mq::test::WebEngineApp app;
  auto* counting = new CountingStyle;
  QApplication::setStyle(new platform::DeferredIconStyle(counting));

  QMenuBar bar;
  bar.addMenu("Window");
  bar.addMenu("Edit");
  (void)bar.sizeHint();
  EXPECT_EQ(counting->asked, 0) << "the arrow was looked up as the menu bar was made";

  auto* arrow = bar.findChild<QToolButton*>();
  ASSERT_NE(arrow, nullptr) << "the menu bar has no overflow button";
  const QImage drawn = image_of(arrow->icon());
  EXPECT_EQ(counting->asked, 1);
  (void)image_of(arrow->icon());
  EXPECT_EQ(counting->asked, 1) << "the arrow was looked up again";
  EXPECT_FALSE(drawn.isNull());
  EXPECT_EQ(drawn, image_of(counting->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton,
                                                   nullptr, &bar)));

  // Any other icon is the style's own, asked for at once.
  const QIcon ok = QApplication::style()->standardIcon(QStyle::SP_DialogOkButton);
  EXPECT_EQ(image_of(ok),
            image_of(counting->standardIcon(QStyle::SP_DialogOkButton, nullptr, nullptr)));
}

TEST(DeferredIconStyle, StandsOverTheStyleTheApplicationPicked) {
  mq::test::WebEngineApp app;
  // As -style or QT_STYLE_OVERRIDE would pick it.
  QApplication::setStyle("Windows");
  platform::install_deferred_icon_style();
  auto* installed = dynamic_cast<platform::DeferredIconStyle*>(QApplication::style());
  ASSERT_NE(installed, nullptr);
  ASSERT_NE(installed->baseStyle(), nullptr);
  EXPECT_EQ(installed->baseStyle()->name().toLower(), "windows");
  std::unique_ptr<QStyle> windows(QStyleFactory::create("Windows"));
  EXPECT_EQ(installed->pixelMetric(QStyle::PM_MenuBarItemSpacing),
            windows->pixelMetric(QStyle::PM_MenuBarItemSpacing));
}

}  // namespace
