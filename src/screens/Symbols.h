#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

/// The icons the screens name by their phone symbol names, drawn from the Material Icons font.
class Symbols : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
public:
    using QObject::QObject;

    [[nodiscard]] static QString fontFamily();
    /// The glyph for a symbol name; a neutral dot for a name without one, so a gap never hides a
    /// missing entry in the table.
    Q_INVOKABLE static QString glyph(const QString &symbolName);
    [[nodiscard]] static bool contains(const QString &symbolName);
    [[nodiscard]] static QStringList names();
};
