/*
 * Reads JSON by moving one cursor through a byte buffer, without building a tree. kind() passes
 * blanks and judges from the next byte what follows; the caller then uses the matching read
 * method, or skip() to step over a value of whatever kind. Errors go through fail(), which throws
 * with the cursor's offset. The reader holds pointers into the bytes it was given, so they must
 * stay alive and unchanged while it is in use.
 */
#include "core/http/json-reader.h"

#include "core/errors/app-exception.h"

#include <QStringDecoder>
#include <charconv>
#include <cstring>

namespace {

// Deeper nesting than any answer of the service has; the bound keeps the stack safe.
constexpr int kMaxDepth = 64;

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

bool isNumberPart(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

} // namespace

JsonReader::JsonReader(const QByteArray &bytes)
    : m_begin(bytes.constData())
    , m_at(m_begin)
    , m_end(m_begin + bytes.size())
{
}

void JsonReader::fail(const char *what) const
{
    throw AppException::withText(
        QStringLiteral("Invalid JSON at offset %1: %2").arg(m_at - m_begin).arg(QLatin1String(what)));
}

// Only the first byte is judged; the read methods check the rest. The end of the input gives
// Kind::other. Several methods call this just to move past blanks.
JsonReader::Kind JsonReader::kind()
{
    while (m_at < m_end && isSpace(*m_at))
        ++m_at;
    const char c = m_at < m_end ? *m_at : '\0';
    if (c == '"')
        return Kind::string;
    if (c == '-' || (c >= '0' && c <= '9'))
        return Kind::number;
    if (c == 't' || c == 'f')
        return Kind::boolean;
    if (c == '{')
        return Kind::object;
    if (c == '[')
        return Kind::array;
    return Kind::other;
}

void JsonReader::expectEnd()
{
    kind();
    if (m_at != m_end)
        fail("garbage at the end of the document");
}

QString JsonReader::string()
{
    return text(rawString());
}

QString JsonReader::text(QByteArrayView utf8) const
{
    // Stateless, so a multi-byte character cut off at the end is an error instead of waiting for
    // more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder(utf8);
    if (decoder.hasError())
        fail("invalid UTF-8 in a string");
    return decoded;
}

std::optional<QString> JsonReader::stringOrSkip()
{
    if (kind() == Kind::string)
        return string();
    skip();
    return std::nullopt;
}

double JsonReader::number()
{
    kind();
    const char *start = m_at;
    while (m_at < m_end && isNumberPart(*m_at))
        ++m_at;
    double value = 0;
    // The whole run must parse: in "1-2" from_chars stops after the 1, so stop differs from m_at
    // and the number is refused. One out of range, such as 1e999, is refused through error.
    const auto [stop, error] = std::from_chars(start, m_at, value);
    if (start == m_at || error != std::errc() || stop != m_at)
        fail("illegal number");
    return value;
}

bool JsonReader::boolean()
{
    kind();
    if (literal("true"))
        return true;
    if (!literal("false"))
        fail("illegal value");
    return false;
}

// Walks the array once and puts the cursor back, so the elements can still be read afterwards.
qsizetype JsonReader::countElements()
{
    const char *const start = m_at;
    qsizetype count = 0;
    array([&] {
        skip();
        ++count;
    });
    m_at = start;
    return count;
}

// Skipped values are still checked for syntax, but not for valid UTF-8, which only text() does.
// Each object or array entered adds one to the depth.
void JsonReader::skip(int depth)
{
    if (depth > kMaxDepth)
        fail("too deeply nested");
    switch (kind()) {
    case Kind::string:
        rawString();
        break;
    case Kind::number:
        number();
        break;
    case Kind::boolean:
        boolean();
        break;
    case Kind::object:
        object([&](QByteArrayView) { skip(depth + 1); });
        break;
    case Kind::array:
        array([&] { skip(depth + 1); });
        break;
    case Kind::other:
        if (!literal("null"))
            fail("illegal value");
        break;
    }
}

bool JsonReader::take(char c)
{
    kind();
    if (m_at >= m_end || *m_at != c)
        return false;
    ++m_at;
    return true;
}

void JsonReader::expect(char c, const char *what)
{
    if (!take(c))
        fail(what);
}

// Does not pass blanks, so callers run kind() first. Only a prefix is compared: after "truex" the
// x is left for the next read.
bool JsonReader::literal(const char *word)
{
    const auto length = qsizetype(std::strlen(word));
    if (m_end - m_at < length || std::memcmp(m_at, word, size_t(length)) != 0)
        return false;
    m_at += length;
    return true;
}

// The view points into the input, or into m_unescaped when the string had escapes; the next string
// with escapes overwrites that buffer, so use the view before reading on.
QByteArrayView JsonReader::rawString()
{
    if (kind() != Kind::string)
        fail("expected a string");
    const char *start = ++m_at;
    bool escaped = false;
    while (m_at < m_end && *m_at != '"') {
        if (static_cast<unsigned char>(*m_at) < 0x20)
            fail("control character in a string");
        // Steps over the escaped byte too, so that \" does not end the string. A backslash as the
        // last byte leaves the cursor beyond m_end, hence the >= below.
        if (*m_at == '\\') {
            escaped = true;
            ++m_at;
        }
        ++m_at;
    }
    if (m_at >= m_end)
        fail("unterminated string");
    const char *stop = m_at++;
    if (!escaped)
        return QByteArrayView(start, stop - start);
    m_unescaped = unescape(start, stop);
    return m_unescaped;
}

QByteArray JsonReader::unescape(const char *from, const char *to) const
{
    QByteArray out;
    out.reserve(to - from);
    for (const char *at = from; at < to; ++at) {
        if (*at != '\\') {
            out += *at;
            continue;
        }
        // A byte always follows the backslash, because rawString() steps over the two together.
        switch (*++at) {
        case '"':
        case '\\':
        case '/':
            out += *at;
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            char32_t code = hex4(at + 1, to);
            at += 4;
            if (QChar::isHighSurrogate(code) && to - at > 6 && at[1] == '\\' && at[2] == 'u') {
                const char32_t low = hex4(at + 3, to);
                if (QChar::isLowSurrogate(low)) {
                    code = QChar::surrogateToUcs4(char16_t(code), char16_t(low));
                    at += 6;
                }
            }
            // A lone surrogate has no UTF-8 form: it reads as the replacement character.
            if (QChar::isSurrogate(code))
                code = QChar::ReplacementCharacter;
            out += QString::fromUcs4(&code, 1).toUtf8();
            break;
        }
        default:
            fail("illegal escape sequence");
        }
    }
    return out;
}

char32_t JsonReader::hex4(const char *at, const char *to) const
{
    unsigned value = 0;
    const char *stop = std::min(at + 4, to);
    const auto [end, error] = std::from_chars(at, stop, value, 16);
    if (error != std::errc() || end != at + 4)
        fail("illegal unicode escape sequence");
    return value;
}
