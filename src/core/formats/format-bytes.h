#pragma once

#include <QString>

// "0 B", "1023 B", "2 KB" … "5 TB": the value divided by 1024 up to four times and
// rounded to a whole number; 1024 TB and beyond stay in TB.
QString formatBytes(double bytes);
