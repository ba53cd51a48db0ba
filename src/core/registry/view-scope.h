#pragma once

#include <QString>

// "I am a view": a screen or dialog holds one of these (as a member or base) for as
// long as it is shown. Objects that lazy registry entries build while it is the
// innermost open view belong to it and are disposed when it closes.
class ViewScope {
public:
    explicit ViewScope(QString name = {});
    ~ViewScope();
    ViewScope(const ViewScope &) = delete;
    ViewScope &operator=(const ViewScope &) = delete;

    const QString &name() const { return m_name; }
    // Disposes what belongs to this view now; the destructor does it otherwise.
    void close();
    bool isOpen() const { return m_open; }

    // The innermost view that is open, or nullptr during start-up.
    static ViewScope *current();

private:
    QString m_name;
    bool m_open = true;
};
