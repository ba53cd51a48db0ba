#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// A forward-only reader of JSON over a body in memory, for answers too large to build a whole
// document of: the caller walks objects and lists member by member and keeps only what it
// needs. Malformed input raises "Invalid JSON at offset N: …".
class JsonReader {
public:
    enum class Kind { string, number, boolean, object, array, other };

    // The bytes must outlive the reader.
    explicit JsonReader(const QByteArray &bytes);

    // The kind of the next value (blanks skipped).
    Kind kind();
    // Fails unless only blanks remain.
    void expectEnd();

    // Calls member(key) for each member of an object, the key in UTF-8; member reads or skips
    // the value.
    template <typename Member> void object(Member &&member)
    {
        expect('{', "expected an object");
        if (take('}'))
            return;
        do {
            const QByteArrayView raw = rawString();
            // An escaped key lives in the buffer the next escaped string overwrites: keep it.
            const QByteArray kept = raw.data() == m_unescaped.constData() ? m_unescaped : QByteArray();
            const QByteArrayView key = kept.isNull() ? raw : QByteArrayView(kept);
            expect(':', "missing name separator");
            member(key);
        } while (take(','));
        expect('}', "unterminated object");
    }

    // Calls element() for each element of a list; element reads or skips the value.
    template <typename Element> void array(Element &&element)
    {
        expect('[', "expected a list");
        if (take(']'))
            return;
        do
            element();
        while (take(','));
        expect(']', "unterminated list");
    }

    // How many elements the list at the cursor holds, the cursor left where it is: a caller
    // that keeps every element reserves room for them once instead of growing, which would
    // hold the old and the new copies at once.
    qsizetype countElements();

    QString string();
    // A string as text; any other value is skipped and reads as none.
    std::optional<QString> stringOrSkip();
    double number();
    bool boolean();
    // Passes over the next value, whatever it is.
    void skip(int depth = 0);

    // UTF-8 bytes (a key) as text.
    QString text(QByteArrayView utf8) const;

private:
    [[noreturn]] void fail(const char *what) const;
    bool take(char c);
    void expect(char c, const char *what);
    bool literal(const char *word);
    QByteArrayView rawString();
    QByteArray unescape(const char *from, const char *to) const;
    char32_t hex4(const char *at, const char *to) const;

    const char *m_begin;
    const char *m_at;
    const char *m_end;
    QByteArray m_unescaped;
};
