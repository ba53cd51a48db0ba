#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The one error type of the app. It carries a single text: errors the app raises
// itself read "Exception: <message>", and an operation that wraps a caught error
// keeps the caught text after its own prefix.
class AppException : public std::exception {
public:
    // An error the app raises itself: text is "Exception: " + message.
    static AppException raised(const QString &message);
    // An error whose text is used exactly as given (platform and library errors).
    static AppException withText(const QString &text);
    // prefix + the caught error's text.
    static AppException wrapping(const QString &prefix, const std::exception &caught);

    // The same error, marked with the HTTP status of the answer that caused it.
    AppException withHttpStatus(int status) const;
    // The status of the answer behind the error; 0 when no answer was involved.
    int httpStatus() const { return m_httpStatus; }

    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    explicit AppException(QString text);
    QString m_text;
    QByteArray m_utf8;
    int m_httpStatus = 0;
};

// The text of any caught error: an AppException's text, otherwise what() as UTF-8.
QString errorText(const std::exception &error);
