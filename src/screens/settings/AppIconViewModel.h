#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

/// The app icon part of the settings' appearance card: the three icons with their captions and
/// preview pictures, which one is chosen, and whether the desktop lets the app change its icon at
/// all. The picker only binds to this; choosing goes through AppIcons.
class AppIconViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    /// One map per icon, the default first: `name` (empty for the default), `label`, `preview` (an
    /// image URL).
    Q_PROPERTY(QVariantList icons READ icons CONSTANT)
    /// The chosen icon's name; empty for the default.
    Q_PROPERTY(QString currentIcon READ currentIcon NOTIFY currentIconChanged)
    /// Without it the settings show no app icon part at all.
    Q_PROPERTY(bool supportsAlternateIcons READ supportsAlternateIcons CONSTANT)

public:
    explicit AppIconViewModel(QObject *parent = nullptr);

    [[nodiscard]] QVariantList icons() const;
    [[nodiscard]] QString currentIcon() const { return m_currentIcon; }
    [[nodiscard]] bool supportsAlternateIcons() const { return m_supported; }

    /// Switches to the icon of that name (empty for the default). A failed switch leaves the chosen
    /// icon as it was and returns false.
    Q_INVOKABLE bool choose(const QString &name);

signals:
    void currentIconChanged();

private:
    QString m_currentIcon;
    bool m_supported = false;
};
