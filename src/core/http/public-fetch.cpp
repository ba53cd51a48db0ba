/*
 * Fetches a URL hop by hop, so that no request goes out before its own target has been checked.
 * For each hop checkedAddress resolves the host and applies the rules, pinnedRequest aims the
 * request at the address that passed, and the answer either ends the loop or supplies the next
 * URL. Refusals leave as exceptions through the awaiting coroutines.
 */
#include "core/http/public-fetch.h"

#include "core/errors/app-exception.h"
#include "core/http/address-scope.h"
#include "core/threads/background-work.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QNetworkRequest>

namespace {

bool isRedirect(int status)
{
    // Other 3xx answers, such as 304, go back to the caller as they are.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(-1) == b.port(-1);
}

QCoro::Task<QList<QHostAddress>> resolve(QString host)
{
    QHostAddress literal;
    // A host written as an IP address needs no lookup but still goes through the caller's scope
    // check.
    if (literal.setAddress(host))
        co_return QList<QHostAddress> {literal};
    // The lookup blocks until it is answered, so it runs off the calling thread.
    auto lookingUp = runInBackground([host] { return QHostInfo::fromName(host); });
    const QHostInfo info = co_await std::move(lookingUp);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        throw AppException::withText(QStringLiteral("%1 does not resolve").arg(host));
    co_return info.addresses();
}

// The address to connect to for `url`: every address its name gives must be allowed, so a
// name that answers one public and one private address cannot pick the private one later.
QCoro::Task<QHostAddress> checkedAddress(QUrl url, PublicFetch::Rules rules)
{
    const bool web = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
    if (!url.isValid() || !web || url.host().isEmpty() || !url.userInfo().isEmpty())
        throw AppException::withText(QStringLiteral("Not a web address"));
    auto resolving = resolve(url.host());
    const QList<QHostAddress> addresses = co_await std::move(resolving);
    // Plain http needs every address to be loopback: a name giving one loopback and one public
    // address can pass the loop when loopback is allowed, yet is then refused over http.
    bool allLoopback = true;
    for (const QHostAddress &address : addresses) {
        const AddressScope::Scope scope = AddressScope::of(address);
        const bool loopback = scope == AddressScope::Scope::Loopback;
        allLoopback = allLoopback && loopback;
        if (scope != AddressScope::Scope::Public && !(loopback && rules.loopbackAllowed))
            throw AppException::withText(QStringLiteral("%1 is not a public address").arg(url.host()));
    }
    if (url.scheme() != QLatin1String("https") && !(allLoopback && rules.loopbackAllowed))
        throw AppException::withText(QStringLiteral("Only https is allowed"));
    // The list has a first element, because resolve throws when there are no addresses.
    co_return addresses.first();
}

// A request to `address` that names `url`'s host in its Host header and its certificate check.
QNetworkRequest pinnedRequest(const QUrl &url, const QHostAddress &address)
{
    QUrl pinned = url;
    // With an address in place of the name, connecting needs no second lookup; path, query and
    // port are kept.
    pinned.setHost(address.toString());
    QNetworkRequest request(pinned);
    request.setRawHeader("Host", url.authority(QUrl::FullyEncoded | QUrl::RemoveUserInfo).toLatin1());
    request.setPeerVerifyName(url.host());
    // HTTP/2 would name the connected address as the authority instead of the Host header.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return request;
}

} // namespace

QCoro::Task<HttpAnswer> PublicFetch::get(QUrl url, Rules rules, HttpOptions options)
{
    // Redirects followed inside the client would skip checkedAddress.
    options.followRedirects = false;
    const QUrl first = url;
    for (int hop = 0;; ++hop) {
        auto checking = checkedAddress(url, rules);
        const QHostAddress address = co_await std::move(checking);
        auto sending = HttpClient::send(QByteArrayLiteral("GET"), pinnedRequest(url, address), QByteArray(), options);
        HttpAnswer answer = co_await std::move(sending);
        if (!isRedirect(answer.status) || answer.location.isEmpty())
            co_return answer;
        // Hop 0 is the first request, so five redirects are followed, six requests in all, and a
        // sixth redirect throws.
        if (hop == maxRedirects)
            throw AppException::withText(QStringLiteral("Too many redirects"));
        // A relative location is resolved against the current hop, not the first address.
        const QUrl next = url.resolved(QUrl::fromEncoded(answer.location));
        if (rules.sameOrigin && !sameOrigin(next, first))
            throw AppException::withText(QStringLiteral("Redirected to another site"));
        url = next;
    }
}
