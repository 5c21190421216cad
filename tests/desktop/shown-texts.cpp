// SPDX-License-Identifier: GPL-3.0-or-later
// shown-texts --start: starts the accessibility bus of the session bus this runs on.
// shown-texts PID: every text that the program with process id PID shows, read from the
// outside as a screen reader reads it (AT-SPI, on the accessibility bus of the session
// bus this runs on). One line an object: role, name, description (where a tooltip goes)
// and text, tab-separated, a line end inside a value written as "\n", then "focused" for
// the object that has the keyboard focus (empty for the others), then "checked" for a
// ticked check box or list row (empty for the others). The program must
// run with its accessibility on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1).
//
// For the desktop tests, which drive the real windows with xdotool and must see what the
// user would see (status texts, tooltips, fields as displayed) without any hook in the
// program.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdio>

namespace {

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kRoot = QStringLiteral("/org/a11y/atspi/accessible/root");

struct Reference {
    QString service;
    QString path;
};

int Fail(const char* what)
{
    std::fprintf(stderr, "shown-texts: %s\n", what);
    return 1;
}

QDBusMessage Call(const QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& interface, const QString& method, const QVariantList& args = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(args);
    return bus.call(call, QDBus::Block, 5000);
}

QString Property(const QDBusConnection& bus, const Reference& object, const QString& name)
{
    const QDBusMessage reply =
        Call(bus, object.service, object.path, QStringLiteral("org.freedesktop.DBus.Properties"),
             QStringLiteral("Get"), {kAccessible, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toString();
}

// The object's state set, which comes as two 32-bit words; the bits needed here are all
// in the first.
uint StateBits(const QDBusConnection& bus, const Reference& object)
{
    const QDBusMessage reply =
        Call(bus, object.service, object.path, kAccessible, QStringLiteral("GetState"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
    QList<uint> words;
    qvariant_cast<QDBusArgument>(reply.arguments().first()) >> words;
    return words.isEmpty() ? 0 : words.first();
}

// Bits of the state set: checked (a ticked box or row) and focused (the keyboard focus).
constexpr uint kChecked = 4;
constexpr uint kFocused = 12;

QString First(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first().toString();
}

QList<Reference> Children(const QDBusConnection& bus, const Reference& object)
{
    QList<Reference> children;
    const QDBusMessage reply =
        Call(bus, object.service, object.path, kAccessible, QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return children;
    const auto list = qvariant_cast<QDBusArgument>(reply.arguments().first());
    list.beginArray();
    while (!list.atEnd()) {
        Reference child;
        QDBusObjectPath path;
        list.beginStructure();
        list >> child.service >> path;
        list.endStructure();
        child.path = path.path();
        children.append(child);
    }
    list.endArray();
    return children;
}

QByteArray Flat(QString value)
{
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    value.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return value.toUtf8();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString argument = argc == 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    bool ok = false;
    const uint pid = argument.toUInt(&ok);
    if (!ok && argument != QLatin1String("--start"))
        return Fail("usage: shown-texts --start | PID");

    // Asking for the address starts the accessibility bus (D-Bus activation), which a
    // program joins only when it is there before the program starts.
    const QString address =
        First(Call(QDBusConnection::sessionBus(), QStringLiteral("org.a11y.Bus"),
                   QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
                   QStringLiteral("GetAddress")));
    if (address.isEmpty()) return Fail("no accessibility bus on the session bus (at-spi2-core)");
    if (!ok) return 0;
    const QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("a11y"));
    if (!bus.isConnected()) return Fail("cannot connect to the accessibility bus");

    // The program among those that the registry knows.
    Reference root;
    for (const Reference& program :
         Children(bus, {QStringLiteral("org.a11y.atspi.Registry"), kRoot})) {
        if (bus.interface()->servicePid(program.service).value() == pid) root = program;
    }
    if (root.service.isEmpty()) return Fail("the program is not on the accessibility bus");
    const QString owner = root.service;

    QSet<QString> seen;
    QList<Reference> todo{root};
    while (!todo.isEmpty()) {
        const Reference object = todo.takeLast();
        if (object.service != owner || seen.contains(object.path)) continue;
        seen.insert(object.path);
        const QString role = First(
            Call(bus, object.service, object.path, kAccessible, QStringLiteral("GetRoleName")));
        // Objects without text say so with an error, which leaves the text empty.
        const QString text =
            First(Call(bus, object.service, object.path, QStringLiteral("org.a11y.atspi.Text"),
                       QStringLiteral("GetText"), {0, -1}));
        const uint state = StateBits(bus, object);
        std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", Flat(role).constData(),
                    Flat(Property(bus, object, QStringLiteral("Name"))).constData(),
                    Flat(Property(bus, object, QStringLiteral("Description"))).constData(),
                    Flat(text).constData(), (state >> kFocused & 1U) != 0 ? "focused" : "",
                    (state >> kChecked & 1U) != 0 ? "checked" : "");
        todo.append(Children(bus, object));
    }
    return 0;
}
