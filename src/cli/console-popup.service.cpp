#include "console-popup.service.h"

#include "cli-output.h"

#include <QTextStream>
#include <QtConcurrent>
#include <cstdio>
#include <qcoro/qcorofuture.h>

namespace {

// The answer typed on standard input; a closed input answers no.
QString readAnswer()
{
    QTextStream input(stdin);
    return input.readLine().trimmed();
}

} // namespace

ConsolePopupService::ConsolePopupService(bool assumeYes, QObject *parent)
    : PopupService(parent)
    , m_assumeYes(assumeYes)
{
}

QCoro::Task<std::optional<QVariant>> ConsolePopupService::show(QWidget *)
{
    co_return std::nullopt;
}

QCoro::Task<bool> ConsolePopupService::confirm(ConfirmPopupModel model)
{
    m_declined = false;
    if (m_assumeYes)
        co_return true;
    CliOutput::error(model.title);
    CliOutput::error(model.message);
    std::fputs(qPrintable(CliOutput::escaped(model.confirmText) + QStringLiteral("? [y/N] ")), stderr);
    std::fflush(stderr);
    // Read on a worker thread: the event loop keeps serving the network meanwhile.
    auto reading = QtConcurrent::run(&readAnswer);
    const QString answer = co_await std::move(reading);
    const bool confirmed = answer.compare(QStringLiteral("y"), Qt::CaseInsensitive) == 0
        || answer.compare(QStringLiteral("yes"), Qt::CaseInsensitive) == 0;
    m_declined = !confirmed;
    co_return confirmed;
}
