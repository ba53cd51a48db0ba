/*
 * Declares the colour interface and its light and dark implementations from a single list of
 * roles. The list macro applies whatever macro it is given to each role, so the three classes
 * cannot drift apart in the getters they declare. The getter bodies are written by hand elsewhere,
 * one for each theme.
 */
#pragma once

#include <QColor>

// The colour roles every theme answers, in the order of ThemeColorsExtension's fields.
#define VANTLE_COLOR_ROLES(X)                                                                                          \
    X(text)                                                                                                            \
    X(bg)                                                                                                              \
    X(buttonText)                                                                                                      \
    X(buttonBack)                                                                                                      \
    X(buttonBorder)                                                                                                    \
    X(badgeTint)                                                                                                       \
    X(hover)                                                                                                           \
    X(divider)                                                                                                         \
    X(tooltip)                                                                                                         \
    X(tooltipBorder)                                                                                                   \
    X(tooltipTextColor)                                                                                                \
    X(progressBarBack)                                                                                                 \
    X(toastBack)                                                                                                       \
    X(toastBackError)                                                                                                  \
    X(toastBorder)                                                                                                     \
    X(dropdownIcon)                                                                                                    \
    X(popupBack)                                                                                                       \
    X(diffRemoved)                                                                                                     \
    X(diffAdded)                                                                                                       \
    X(diffRemovedWord)                                                                                                 \
    X(diffAddedWord)                                                                                                   \
    X(diffGutter)

// Lets code ask for a colour by role without knowing which theme answers. A role added to the list
// becomes pure virtual here and is declared in both themes at once, so each of them then needs a
// definition or the program does not link.
class IColorsSet {
public:
    virtual ~IColorsSet() = default;
// For the role bg this expands to "virtual QColor bg() const = 0;". The semicolon is part of the
// expansion, which is why the list is used without one.
#define VANTLE_ROLE_GETTER(role) virtual QColor role() const = 0;
    VANTLE_COLOR_ROLES(VANTLE_ROLE_GETTER)
#undef VANTLE_ROLE_GETTER
};

// Its getters return constants, so an instance carries no state of its own.
class ColorsSetLightTheme : public IColorsSet {
public:
// The helper's name is used again with another body than in the interface, so it has to be
// undefined after each use.
#define VANTLE_ROLE_GETTER(role) QColor role() const override;
    VANTLE_COLOR_ROLES(VANTLE_ROLE_GETTER)
#undef VANTLE_ROLE_GETTER
};

// Answers the same roles with other values: divider is 0xFFEDEDED in the light theme and
// 0xFF3A3A3A here.
class ColorsSetDarkTheme : public IColorsSet {
public:
// A getter defined for a role that is not in the list fails to compile, since nothing declares it.
#define VANTLE_ROLE_GETTER(role) QColor role() const override;
    VANTLE_COLOR_ROLES(VANTLE_ROLE_GETTER)
#undef VANTLE_ROLE_GETTER
};
