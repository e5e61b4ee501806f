/*
 * Finds fields by scanning a list of pairs, which keeps them in the order they were added, so a
 * record should stay small.
 */
#include "CloudRecord.h"

QVariant CloudRecord::value(const QString &name) const
{
    for (const auto &[key, value] : m_fields) {
        if (key == name)
            return value;
    }
    return {};
}

void CloudRecord::setValue(const QString &name, const QVariant &value)
{
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).first == name) {
            if (value.isValid())
                m_fields[i].second = value;
            else
                m_fields.removeAt(i);
            // Stopping here keeps the loop off a list that removeAt() has just shifted; names stay
            // unique, so one match is enough.
            return;
        }
    }
    if (value.isValid())
        m_fields.append({name, value});
}
