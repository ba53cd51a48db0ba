/*
 * Follows the upload fractions kept in the sites state and shows them on standard error. The
 * handler reads the current value on each change signal, drops repeats of a percentage, and
 * redraws a bar or prints a plain line.
 */
#include "cli-progress.h"

#include "cli-output.h"
#include "core/sites-manager/sites-manager.service.h"

#include <cstdio>

CliProgress::CliProgress(SitesManagerService *manager, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_terminal(CliOutput::errorIsTerminal())
{
    connect(&manager->state(), &SitesState::uploadsChanged, this, &CliProgress::onUploadsChanged);
}

QString CliProgress::labelOf(qint64 id) const
{
    if (id < 0)
        return QStringLiteral("new website");
    for (const SiteModel &site : m_manager->state().sites())
        if (site.id() == id)
            return site.slug();
    return QString::number(id);
}

void CliProgress::onUploadsChanged(qint64 id)
{
    const auto found = m_manager->state().uploads().constFind(id);
    if (found == m_manager->state().uploads().constEnd()) {
        // The upload has left the state: the newline closes the redrawn bar, if this id ever
        // showed one.
        if (m_shown.remove(id) && m_terminal)
            std::fputs("\n", stderr);
        return;
    }
    // Adding 0.5 rounds to the nearest percent, so 0.256 gives 26; the bounds keep the bar within
    // its 20 cells.
    const int percent = qBound(0, int(*found * 100 + 0.5), 100);
    if (m_shown.value(id, -1) == percent)
        return;
    m_shown.insert(id, percent);
    if (m_terminal) {
        const int filled = percent / 5;
        const QString bar = QString(filled, QLatin1Char('#')) + QString(20 - filled, QLatin1Char(' '));
        std::fprintf(stderr, "\r%s [%s] %3d%%", qPrintable(CliOutput::escaped(labelOf(id))), qPrintable(bar), percent);
        std::fflush(stderr);
    } else {
        CliOutput::error(QStringLiteral("%1: %2%").arg(labelOf(id)).arg(percent));
    }
}
