#pragma once

#include "ui/theme/app-colors.h"

namespace AppColors {

// The colour of a transfer's direction: green down, blue up.
inline QColor direction(bool download)
{
    return download ? green : blue;
}

} // namespace AppColors
