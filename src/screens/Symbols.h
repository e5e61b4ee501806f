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
    /// The smaller icon drawn inside the outline of a symbol made of two; empty for a plain one.
    Q_INVOKABLE static QString innerGlyph(const QString &symbolName);
    /// The inner icon's size relative to the outline's.
    Q_INVOKABLE static double innerScale(const QString &symbolName);
    [[nodiscard]] static bool contains(const QString &symbolName);
    [[nodiscard]] static QStringList names();
};
