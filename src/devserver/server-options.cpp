/*
 * Turns the command line into a ServerOptions that starts from the defaults in the header, and
 * holds the usage text. A single pass goes left to right; options with a value take it through two
 * small lambdas that also move the index on, so a repeated option keeps its last value. Parsing
 * stops at the first bad argument with a message in error. Help stops it too but leaves error
 * empty, which is how a caller tells the two apart.
 */
#include "server-options.h"

#include <QStringList>

namespace devserver {

QString serverUsage()
{
    return QStringLiteral(
        "usage: vantle-devserver [--host 127.0.0.1] [--port 8787|0] [--data DIR] [--accounts FILE]\n"
        "                        [--public-url URL] [--sites-domain DOMAIN] [--unpack-delay-ms 1500]\n"
        "                        [--token-ttl 3600] [--max-upload-bytes 2147483648] [--max-body-bytes 1048576]\n"
        "                        [--auto-approve] [--normalize-names] [--demo] [--test-controls]\n"
        "See src/devserver/README.md.\n");
}

std::optional<ServerOptions> parseServerOptions(int argc, char **argv, QString &error)
{
    ServerOptions options;
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // Takes the next argument and advances i, so the loop does not read it as an option. It is
        // taken whatever it looks like: "--host --demo" sets the host to "--demo". arg was bound
        // before i moved and still names the option in messages.
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size()) {
                error = arg + QStringLiteral(" needs a value");
                return std::nullopt;
            }
            return args.at(++i);
        };
        // Text that is no integer, does not fit an int or lies below minimum gives the same
        // message.
        auto number = [&](int minimum) -> std::optional<int> {
            const auto text = value();
            if (!text)
                return std::nullopt;
            bool ok = false;
            const int n = text->toInt(&ok);
            if (!ok || n < minimum) {
                error = arg + QStringLiteral(": not a valid number: ") + *text;
                return std::nullopt;
            }
            return n;
        };
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            error.clear();
            return std::nullopt;
        } else if (arg == QLatin1String("--auto-approve")) {
            options.autoApprove = true;
        } else if (arg == QLatin1String("--normalize-names")) {
            options.normalizeNames = true;
        } else if (arg == QLatin1String("--demo")) {
            options.demo = true;
        } else if (arg == QLatin1String("--test-controls")) {
            options.testControls = true;
        } else if (arg == QLatin1String("--port")) {
            const auto n = number(0);
            if (!n || *n > 65535) {
                // number() has already set error for a missing or malformed value. With an error
                // that came in empty, it is still empty here only for a number that parsed but is
                // too large, such as 70000.
                if (error.isEmpty())
                    error = QStringLiteral("--port: out of range");
                return std::nullopt;
            }
            options.port = *n;
        } else if (arg == QLatin1String("--unpack-delay-ms")) {
            const auto n = number(0);
            if (!n)
                return std::nullopt;
            options.unpackDelayMs = *n;
        } else if (arg == QLatin1String("--token-ttl")) {
            const auto n = number(1);
            if (!n)
                return std::nullopt;
            options.tokenTtlSeconds = *n;
        } else if (arg == QLatin1String("--max-upload-bytes") || arg == QLatin1String("--max-body-bytes")) {
            const auto text = value();
            if (!text)
                return std::nullopt;
            bool ok = false;
            // Needs 64 bits: the default upload limit, 2147483648, is already one more than an int
            // holds.
            const qint64 n = text->toLongLong(&ok);
            if (!ok || n < 0) {
                error = arg + QStringLiteral(": not a valid number: ") + *text;
                return std::nullopt;
            }
            (arg == QLatin1String("--max-upload-bytes") ? options.maxUploadBytes : options.maxBodyBytes) = n;
        } else {
            QString *target = nullptr;
            if (arg == QLatin1String("--host"))
                target = &options.host;
            else if (arg == QLatin1String("--data"))
                target = &options.dataDir;
            else if (arg == QLatin1String("--accounts"))
                target = &options.accountsFile;
            else if (arg == QLatin1String("--public-url"))
                target = &options.publicUrl;
            else if (arg == QLatin1String("--sites-domain"))
                target = &options.sitesDomain;
            // Checked before a value is taken, so an unknown option at the end is reported as
            // unknown and not as lacking a value.
            if (!target) {
                error = QStringLiteral("unknown option: ") + arg;
                return std::nullopt;
            }
            const auto text = value();
            if (!text)
                return std::nullopt;
            *target = *text;
        }
    }
    // Lets paths that begin with a slash be appended without doubling it. A value of slashes alone
    // becomes empty, which means the default URL.
    while (options.publicUrl.endsWith(QLatin1Char('/')))
        options.publicUrl.chop(1);
    return options;
}

} // namespace devserver
