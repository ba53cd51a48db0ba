#pragma once

#include "core/http/http.client.h"

#include <QUrl>
#include <qcoro/qcorotask.h>

// A GET of an address a third party chose (a website's icon, the account's picture), held to
// the public internet: https only, the name resolved first and every address it gives public,
// the connection made to the address that was checked (a second lookup could answer
// otherwise), and each redirect followed here under the same rule, a few at most.
class PublicFetch {
public:
    struct Rules {
        // The service itself runs on this machine (the reference server): addresses of this
        // machine are allowed too, over http or https. Other local networks never are.
        bool loopbackAllowed = false;
        // A redirect may not leave the first address's scheme, host and port.
        bool sameOrigin = false;
    };

    static constexpr int maxRedirects = 5;

    // The last hop's answer. An address the rules refuse, a name that does not resolve or too
    // many redirects throw AppException before anything is sent to that address.
    static QCoro::Task<HttpAnswer> get(QUrl url, Rules rules, HttpOptions options = {});
};
