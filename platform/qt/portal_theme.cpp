#include "platform/qt/portal_theme.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <QVariant>

namespace platform {

namespace {

// The first read runs while the window renders for the first time: a portal that
// hangs must not hold the window up for D-Bus's default 25 s.
constexpr int kCallTimeoutMs = 1000;

QDBusMessage settings_call(const QDBusConnection& bus, const char* method) {
  QDBusMessage call =
      QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                     "org.freedesktop.portal.Settings", QString::fromLatin1(method));
  call << QString("org.freedesktop.appearance") << QString("color-scheme");
  return bus.call(call, QDBus::Block, kCallTimeoutMs);
}

// ReadOne answers v(u); Read wraps the value once more, v(v(u)).
std::optional<std::uint32_t> scheme_in(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  QVariant value = reply.arguments().first();
  for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth) {
    value = qvariant_cast<QDBusVariant>(value).variant();
  }
  switch (value.metaType().id()) {
    case QMetaType::UInt: return value.toUInt();
    case QMetaType::Int: {
      const int n = value.toInt();
      if (n < 0) return std::nullopt;
      return static_cast<std::uint32_t>(n);
    }
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<std::uint32_t> portal_color_scheme(const QDBusConnection& bus) {
  if (!bus.isConnected()) return std::nullopt;
  const QDBusMessage one = settings_call(bus, "ReadOne");
  if (auto scheme = scheme_in(one)) return scheme;
  // A portal that did not answer in time would not answer Read either.
  if (one.type() == QDBusMessage::ErrorMessage) {
    const QDBusError::ErrorType error = QDBusError(one).type();
    if (error == QDBusError::NoReply || error == QDBusError::Timeout || error == QDBusError::TimedOut ||
        error == QDBusError::ServiceUnknown) {
      return std::nullopt;
    }
  }
  return scheme_in(settings_call(bus, "Read"));
}

bool portal_prefers_light() { return portal_color_scheme(QDBusConnection::sessionBus()) != 1u; }

}  // namespace platform
