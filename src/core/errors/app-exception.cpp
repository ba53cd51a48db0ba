/*
 * Builds the exception's text once, in two encodings: a QString for callers and UTF-8 bytes whose
 * pointer what() can hand out for as long as the object lives.
 */
#include "core/errors/app-exception.h"

AppException::AppException(QString text)
    : m_text(std::move(text))
    , m_utf8(m_text.toUtf8())
{
}

AppException AppException::raised(const QString &message)
{
    return AppException(QStringLiteral("Exception: ") + message);
}

AppException AppException::withText(const QString &text)
{
    return AppException(text);
}

AppException AppException::wrapping(const QString &prefix, const std::exception &caught)
{
    return AppException(prefix + errorText(caught));
}

AppException AppException::withHttpStatus(int status) const
{
    AppException marked = *this;
    marked.m_httpStatus = status;
    return marked;
}

QString errorText(const std::exception &error)
{
    if (const auto *app = dynamic_cast<const AppException *>(&error))
        return app->text();
    return QString::fromUtf8(error.what());
}
