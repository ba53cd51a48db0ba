#pragma once

#include <QString>
#include <functional>
#include <optional>

// One entry of a dropdown menu; an entry without an action is a separator.
struct DropdownMenuItemModel {
    QString label;
    std::optional<QString> tooltip;
    std::function<void()> action;

    bool isSeparator() const { return !action; }
    static DropdownMenuItemModel separator() { return {}; }
};
