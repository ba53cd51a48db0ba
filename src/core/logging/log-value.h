#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <utility>

// Details of a log line: entries keep the order they were written in.
using LogDetails = QList<std::pair<QString, QVariant>>;

// The text form of a logged value: "null" when absent, numbers in their shortest exact
// decimal form, "true"/"false", lists as "[a, b]", maps as "{k: v}" (JSON values alike),
// anything else as its text.
QString logValueText(const QVariant &value);
