/*
 * Serves the HTTP routes under /_test that let a test set up and inspect the server's state. A
 * request passes through one of two wrappers, which parse the body and, for routes about one site,
 * look that site up. A small control then works on the stores of the shared ServiceContext and
 * answers with JSON. Successful replies get their status field from one helper, while a failed
 * lookup or rejected input returns early with an error. Controls that write or remove site files
 * call contentChanged() once, after the file operations.
 */
#include "test-controls.handler.h"

#include "core/paths/path-guard.h"
#include "http-reply.h"
#include "service-context.h"

#include <QFile>
#include <QJsonArray>

namespace devserver {

namespace {

using Req = const httplib::Request &;
using Res = httplib::Response &;

// Takes the body by value so callers can pass a literal. A "status" already in the body is
// overwritten.
QJsonObject success(QJsonObject body = {})
{
    body.insert("status", "success");
    return body;
}

// The account named by "email", the demo account (the first one) by default.
std::optional<Account> accountFor(ServiceContext &context, const QJsonObject &body)
{
    // A missing or non-string "email" becomes an empty string and so selects the default account.
    // A given email that matches nobody does not fall back to it, so a typo in a test shows up as
    // a 404.
    const QString email = body.value("email").toString();
    if (!email.isEmpty())
        return context.accounts.byEmail(email);
    const QList<Account> accounts = context.accounts.all();
    return accounts.isEmpty() ? std::nullopt : std::optional<Account>(accounts.first());
}

QJsonObject accountJson(ServiceContext &context, const Account &account)
{
    // Usage comes from the context rather than from the account's own override fields, so the
    // reply shows what the service itself works with.
    const Usage usage = context.usageOf(account);
    return {{"id", account.id}, {"email", account.email},
        {"plan",
            QJsonObject {{"name", account.plan.name}, {"status", account.plan.status}, {"sites", account.plan.sites},
                {"storage", account.plan.storage}}},
        {"usage", QJsonObject {{"sites", usage.sites}, {"storage", usage.storage}}}};
}

QJsonObject settingsJson(ServiceContext &context)
{
    // The keys are the ones POST /_test/settings accepts, so a test can send this object back to
    // restore earlier values.
    return {{"unpack_delay_ms", context.settings.unpackDelayMs.load()},
        {"token_ttl", context.settings.tokenTtlSeconds.load()},
        {"download_ttl", context.settings.downloadTtlSeconds.load()}};
}

// "content" (text) or "content_base64".
std::optional<QByteArray> contentOf(const QJsonObject &body)
{
    // Text wins when both keys are present. The test is for a string, not for a non-empty one, so
    // "content": "" is a valid way to write an empty file; nullopt means that neither key holds a
    // string.
    if (body.value("content").isString())
        return body.value("content").toString().toUtf8();
    if (body.value("content_base64").isString())
        return QByteArray::fromBase64(body.value("content_base64").toString().toLatin1());
    return std::nullopt;
}

} // namespace

// The routes capture the context and not this handler object, so the context has to outlive the
// server's use of them. The patterns are fixed here once; the controls read the current state on
// each request.
void TestControlsHandler::registerRoutes(httplib::Server &server)
{
    ServiceContext &ctx = m_context;

    // Runs a control with the body parsed; a body that is not a JSON object is an empty one.
    auto json = [&ctx](auto control) {
        // The control is captured by copy because the wrapper's parameter is gone once
        // registration returns, long before the first request arrives.
        return [&ctx, control](Req req, Res res) {
            const QJsonObject body = HttpReply::jsonBody(req).value_or(QJsonObject());
            control(ctx, req, res, body);
        };
    };
    // The same for controls about one site: the site in any state, else 404.
    auto forSite = [&ctx](auto control) {
        return [&ctx, control](Req req, Res res) {
            const QJsonObject body = HttpReply::jsonBody(req).value_or(QJsonObject());
            // Group 1 is the site's pid, so a route registered through forSite needs its first
            // capture group around that path segment.
            const auto site = ctx.sites.byPid(HttpReply::match(req, 1));
            if (!site)
                return HttpReply::error(res, 404, QStringLiteral("Site not found"));
            control(ctx, *site, res, body);
        };
    };

    server.Post("/_test/token", json([](ServiceContext &c, Req, Res res, const QJsonObject &body) {
        const auto account = accountFor(c, body);
        if (!account)
            return HttpReply::error(res, 404, QStringLiteral("Account not found"));
        // A missing or non-integer "expires_in" takes the configured lifetime. Zero or a negative
        // number is passed on as given and yields an access token that has already expired, since
        // accountOf() rejects an expiry at or before the current time.
        const int ttl = body.value("expires_in").toInt(c.settings.tokenTtlSeconds.load());
        const IssuedTokens tokens = c.tokens.issue(account->id, ttl);
        HttpReply::json(res, 200,
            success({{"access_token", tokens.accessToken}, {"refresh_token", tokens.refreshToken},
                {"token_type", "Bearer"}, {"expires_in", tokens.expiresIn}}));
    }));

    server.Get("/_test/sites", json([](ServiceContext &c, Req req, Res res, const QJsonObject &) {
        // A GET carries the email in its query, so it is wrapped in an object to go through the
        // same account lookup as the POST controls.
        const auto account = accountFor(c, {{"email", HttpReply::param(req, "email")}});
        if (!account)
            return HttpReply::error(res, 404, QStringLiteral("Account not found"));
        QJsonArray sites;
        for (const Site &site : c.sites.live(account->id))
            sites.append(c.siteJson(site));
        HttpReply::json(res, 200, success({{"sites", sites}}));
    }));

    server.Post("/_test/sites", json([](ServiceContext &c, Req, Res res, const QJsonObject &body) {
        const auto account = accountFor(c, body);
        if (!account)
            return HttpReply::error(res, 404, QStringLiteral("Account not found"));
        // Both objects map a path to its content: "files" holds plain text, "files_base64" holds
        // bytes that JSON text cannot carry. A path present in both is written twice, the base64
        // content last.
        const QJsonObject text = body.value("files").toObject();
        const QJsonObject binary = body.value("files_base64").toObject();
        QList<QPair<QString, QByteArray>> files;
        for (auto it = text.begin(); it != text.end(); ++it)
            files.append({it.key(), it.value().toString().toUtf8()});
        for (auto it = binary.begin(); it != binary.end(); ++it)
            files.append({it.key(), QByteArray::fromBase64(it.value().toString().toLatin1())});
        // The paths are checked before the site is created, so a request with one bad path among
        // ten is refused without leaving a half-filled site behind.
        for (const auto &[path, content] : files)
            if (!c.files.storedPath(path))
                return HttpReply::error(res, 422, QStringLiteral("Invalid path: ") + path);
        const Site site = c.sites.create(account->id, body.value("slug").toString(QStringLiteral("site")));
        // The dereference relies on the check above, which has already found a stored form for
        // each of these paths.
        for (const auto &[path, content] : files)
            c.files.write(site.pid, *c.files.storedPath(path), content);
        c.contentChanged(site);
        // The site is read again because the local copy was taken before the files were written;
        // that copy only serves if the lookup finds nothing.
        HttpReply::json(res, 201, success({{"site", c.siteJson(c.sites.byPid(site.pid).value_or(site))}}));
    }));

    server.Post("/_test/sites/([^/]+)/files/write",
        forSite([](ServiceContext &c, const Site &site, Res res, const QJsonObject &body) {
            const auto path = c.files.storedPath(body.value("path").toString());
            const auto content = contentOf(body);
            // Path and content are checked together before anything is written, so a refused
            // request leaves the file as it was.
            if (!path || !content)
                return HttpReply::error(res, 422, QStringLiteral("Give a valid path and content or content_base64"));
            // The store can still refuse a path that passed the first check, so its result is
            // tested before the change is announced.
            const auto stored = c.files.write(site.pid, *path, *content);
            if (!stored)
                return HttpReply::error(res, 422, QStringLiteral("Invalid path: ") + *path);
            c.contentChanged(site);
            HttpReply::json(res, 200,
                success({{"file",
                    QJsonObject {{"path", stored->remotePath}, {"hash", stored->hash}, {"size", stored->size}}}}));
        }));

    server.Post("/_test/sites/([^/]+)/files/delete",
        forSite([](ServiceContext &c, const Site &site, Res res, const QJsonObject &body) {
            // A path that cannot be cleaned is not an error here: it answers 200 with "deleted":
            // false, the same as a file that does not exist.
            const auto path = PathGuard::cleanRelative(body.value("path").toString());
            const bool deleted = path && !c.files.remove(site.pid, {*path}).isEmpty();
            // Announced only when something was really removed, so a delete without effect does
            // not count as a change.
            if (deleted)
                c.contentChanged(site);
            HttpReply::json(res, 200, success({{"deleted", deleted}}));
        }));

    server.Post(
        "/_test/sites/([^/]+)/delete", forSite([](ServiceContext &c, const Site &site, Res res, const QJsonObject &) {
            // Only the deleted flag is set. The site can still be found by pid, which is what lets
            // the restore route below reach it.
            c.sites.setDeleted(site.pid, true);
            HttpReply::json(res, 200, success());
        }));

    server.Post(
        "/_test/sites/([^/]+)/restore", forSite([](ServiceContext &c, const Site &site, Res res, const QJsonObject &) {
            c.sites.setDeleted(site.pid, false);
            // Read again so that the reply shows the site after the flag was cleared, not the copy
            // fetched before.
            HttpReply::json(res, 200, success({{"site", c.siteJson(c.sites.byPid(site.pid).value_or(site))}}));
        }));

    server.Post("/_test/sites/([^/]+)/next-archive",
        forSite([](ServiceContext &c, const Site &site, Res res, const QJsonObject &body) {
            // The archive goes to a scratch file first, and the downloads are told of it only once
            // it is complete. The bytes are not checked to be a zip, so a test can supply a
            // damaged one; without "zip_base64" the file is empty.
            const QString file = c.files.newScratchPath(QStringLiteral(".zip"));
            QFile out(file);
            const QByteArray bytes = QByteArray::fromBase64(body.value("zip_base64").toString().toLatin1());
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                return HttpReply::error(res, 500, QStringLiteral("Could not store the archive"));
            // Closing flushes the buffered bytes, so the file is whole before its path is handed
            // on.
            out.close();
            c.downloads.setNextArchive(site.pid, file);
            HttpReply::json(res, 200, success());
        }));

    server.Post("/_test/accounts/plan", json([](ServiceContext &c, Req, Res res, const QJsonObject &body) {
        auto account = accountFor(c, body);
        if (!account)
            return HttpReply::error(res, 404, QStringLiteral("Account not found"));
        // Each plan field falls back to its present value, so a request naming only "storage"
        // leaves name, status and sites alone.
        account->plan.name = body.value("name").toString(account->plan.name);
        account->plan.status = body.value("status").toString(account->plan.status);
        account->plan.sites = body.value("sites").toInteger(account->plan.sites);
        account->plan.storage = body.value("storage").toInteger(account->plan.storage);
        // A number pretends a usage; null goes back to the real one.
        auto usage = [&](const char *key, std::optional<qint64> &target) {
            // An absent key reads as undefined, which is neither null nor a number, so the
            // override stays as it was. Only an explicit null clears it.
            if (body.value(key).isNull())
                target.reset();
            else if (body.value(key).isDouble())
                target = body.value(key).toInteger();
        };
        usage("usage_sites", account->usageSites);
        usage("usage_storage", account->usageStorage);
        c.accounts.save(*account);
        HttpReply::json(res, 200, success({{"account", accountJson(c, *account)}}));
    }));

    server.Post("/_test/settings", json([](ServiceContext &c, Req, Res res, const QJsonObject &body) {
        // Keys that are absent or not numbers are skipped, and numbers are raised to the minimum:
        // a "token_ttl" of 0 is stored as 1, an "unpack_delay_ms" of -5 as 0. The targets are
        // atomic because httplib runs handlers on several threads.
        auto set = [&](const char *key, std::atomic<int> &target, int minimum) {
            if (body.value(key).isDouble())
                target = std::max(minimum, body.value(key).toInt());
        };
        set("unpack_delay_ms", c.settings.unpackDelayMs, 0);
        set("token_ttl", c.settings.tokenTtlSeconds, 1);
        set("download_ttl", c.settings.downloadTtlSeconds, 1);
        HttpReply::json(res, 200, success({{"settings", settingsJson(c)}}));
    }));

    server.Get("/_test/updates", json([](ServiceContext &c, Req, Res res, const QJsonObject &) {
        // Not a pure read: packageJson() builds the package for the current settings if it is not
        // on disk yet, so the first call can take longer.
        HttpReply::json(
            res, 200, success({{"updates", c.updates.settings().toJson()}, {"package", c.updates.packageJson()}}));
    }));
    server.Post("/_test/updates", json([](ServiceContext &c, Req, Res res, const QJsonObject &body) {
        QString error;
        // A rejected update changes none of the settings, and its error text goes to the test as
        // it is.
        if (!c.updates.update(body, error))
            return HttpReply::error(res, 422, error);
        HttpReply::json(
            res, 200, success({{"updates", c.updates.settings().toJson()}, {"package", c.updates.packageJson()}}));
    }));

    server.Post("/_test/downloads/expire", json([](ServiceContext &c, Req, Res res, const QJsonObject &) {
        c.downloads.expireAll();
        HttpReply::json(res, 200, success());
    }));

    server.Post("/_test/jobs/wait", json([](ServiceContext &c, Req, Res res, const QJsonObject &) {
        // The reply is sent only after drain() returns, so a test can use this call as a barrier
        // before it checks results.
        c.jobs.drain();
        HttpReply::json(res, 200, success());
    }));

    server.Post("/_test/faults", json([](ServiceContext &c, Req, Res res, const QJsonObject &body) {
        QString error;
        const auto rule = FaultRule::fromJson(body, error);
        // The rule is parsed in full before it is added, so a malformed one leaves the list of
        // faults unchanged.
        if (!rule)
            return HttpReply::error(res, 422, error);
        c.faults.add(*rule);
        HttpReply::json(res, 200, success({{"faults", c.faults.list()}}));
    }));
    server.Get("/_test/faults", json([](ServiceContext &c, Req, Res res, const QJsonObject &) {
        HttpReply::json(res, 200, success({{"faults", c.faults.list()}}));
    }));
    server.Delete("/_test/faults", json([](ServiceContext &c, Req, Res res, const QJsonObject &) {
        c.faults.clear();
        HttpReply::json(res, 200, success({{"faults", QJsonArray()}}));
    }));

    server.Get("/_test/analytics", json([](ServiceContext &c, Req, Res res, const QJsonObject &) {
        // The three reading routes leave the records in place, so a test that wants only its own
        // has to send DELETE /_test/records first.
        HttpReply::json(res, 200, success({{"events", c.recorder.events()}}));
    }));
    server.Get("/_test/crashes", json([](ServiceContext &c, Req, Res res, const QJsonObject &) {
        HttpReply::json(res, 200, success({{"envelopes", c.recorder.envelopes()}}));
    }));
    server.Get("/_test/requests", json([](ServiceContext &c, Req, Res res, const QJsonObject &) {
        HttpReply::json(res, 200, success({{"requests", c.recorder.requests()}}));
    }));
    server.Delete("/_test/records", json([](ServiceContext &c, Req, Res res, const QJsonObject &) {
        // Drops events, envelopes and requests together; there is no way here to clear only one
        // kind.
        c.recorder.clear();
        HttpReply::json(res, 200, success());
    }));
}

} // namespace devserver
